// One file per route is loaded lazily; these are the routes whose screens
// come later.
import { ZoomControl } from '../shell/DisplayZoom';
import { Placeholder } from './Placeholder';

export const SettingsScreen = () => (
  <Placeholder titleKey="screen.settings">
    <ZoomControl />
  </Placeholder>
);
export const ReportsScreen = () => <Placeholder titleKey="dock.reports" />;
export const PhoneScreen = () => <Placeholder titleKey="screen.phone" />;
