// One file per route is loaded lazily; these are the routes whose screens
// come later.
import { Placeholder } from './Placeholder';

export const PhoneScreen = () => <Placeholder titleKey="screen.phone" />;
