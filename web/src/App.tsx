// The desktop face: providers from the outside in, then the router.
import { windowLabel } from './data/window_label';
import { lazy, Suspense, useEffect, type ComponentType, type ReactNode } from 'react';
import { BrowserRouter, Navigate, Route, Routes, useLocation } from 'react-router-dom';
import { hasDesktopRuntime } from './data/commands';
import { markAllStale } from './data/cached_resource';
import { LanguageProvider } from './i18n/LanguageProvider';
import { loadLanguage } from './i18n/translate';
import { AppErrorBoundary } from './shell/AppErrorBoundary';
import { PolicyMirror, ScaleSender, SettingsDocumentMirror, UpdateNotice, useLiveRelay } from './shell/background';
import { DisplayZoom } from './shell/DisplayZoom';
import { Loading, ProfileGuard, RuleGuard } from './shell/Guards';
import { managementFrameRule, managerRule, pathRule, signedInRule, teamRule } from './shell/guards';
import { QuestionProvider } from './shell/QuestionDialog';
import { BindingGuard, RegisterBindingProvider } from './shell/RegisterBindingProvider';
import { ConsoleStyle, LastPathRecorder, NarrowWindowRedirect } from './shell/ShellChrome';
import { ShortcutLayer } from './shell/ShortcutLayer';
import { installDialogDismiss } from './components/dialog_dismiss';
import { StoreProfileProvider } from './shell/StoreProfileProvider';
import { ToastProvider } from './shell/Toasts';
import { readUiStyle, useUiStyle } from './shell/ui_style';
import { UserStoreProvider } from './signin/UserStoreProvider';
// The sign-in screen is what every start shows: in the start bundle.
import HomeScreen from './screens/HomeScreen';
import { lanSession, useLanSession } from './signin/useLanSession';

// The screens past sign-in also wait for the rest of the French texts, which
// the start fetches beside them, so that none draws a key in place of a text.
function screen<T extends ComponentType<any>>(load: () => Promise<{ default: T }>) {
  return lazy(() => Promise.all([load(), loadLanguage('fr').catch(() => undefined)]).then(([m]) => m));
}

const KeyPadScreen = lazy(() => import('./screens/KeyPadScreen'));
const ConnectScreen = lazy(() => import('./screens/ConnectScreen'));
const NotFound = lazy(() => import('./shell/NotFound'));
// The guided tours load on demand, without a loading sign of their own.
const GuideOverlay = lazy(() => import('./shell/guide/GuideOverlay'));
const loadManagementLayout = () => import('./shell/ManagementLayout');
const ManagementLayout = screen(loadManagementLayout);
const loadConsoleManagementLayout = () => import('./console/ConsoleManagementLayout');
const ConsoleManagementLayout = screen(loadConsoleManagementLayout);
const loadConsoleDashboard = () => import('./console/ConsoleDashboard');
const ConsoleDashboard = screen(loadConsoleDashboard);
const ConsoleReports = screen(() => import('./console/ConsoleReports'));
const ConsoleContacts = screen(() => import('./console/ConsoleContacts'));
const ConsoleUsers = screen(() => import('./console/ConsoleUsers'));
const ConsoleProducts = screen(() => import('./console/ConsoleProducts'));
const ConsoleSettings = screen(() => import('./console/ConsoleSettings'));
const loadConsoleRegister = () => import('./console/ConsoleRegister');
const ConsoleRegister = screen(loadConsoleRegister);
const loadRegisterScreen = () => import('./till/RegisterScreen');
const RegisterScreen = screen(loadRegisterScreen);
const SettingsScreen = screen(() => import('./settings/SettingsScreen'));
const ProductsScreen = screen(() => import('./products/ProductsScreen'));
const UsersScreen = screen(() => import('./team/UsersScreen'));
const CashScreen = screen(() => import('./cash/CashScreen'));
const loadDashboardScreen = () => import('./dashboard/DashboardScreen');
const DashboardScreen = screen(loadDashboardScreen);
const RepairsScreen = screen(() => import('./repairs/RepairsScreen'));
const ReportsScreen = screen(() => import('./reports/ReportsScreen'));
const PurchasesScreen = screen(() => import('./purchases/PurchasesScreen'));
const StoreScreen = screen(() => import('./store/StoreScreen'));
const ContactsScreen = screen(() => import('./contacts/ContactsScreen'));
const ScalesScreen = screen(() => import('./scales/ScalesScreen'));
const PhoneApp = screen(() => import('./phone/PhoneApp'));
const MobileLayout = screen(() => import('./mobile/MobileLayout'));
const MobileSell = screen(() => import('./mobile/MobileSell'));
const MobileStock = screen(() => import('./mobile/MobileStock'));
const MobilePurchase = screen(() => import('./mobile/MobilePurchase'));
const mobilePage = (name: 'MobileHome' | 'MobileContacts' | 'MobileReports' | 'MobileStore' | 'MobilePair') =>
  screen(() => import('./mobile/MobilePages').then((m) => ({ default: m[name] })));
const MobileHome = mobilePage('MobileHome');
const MobileContacts = mobilePage('MobileContacts');
const MobileReports = mobilePage('MobileReports');
const MobileStore = mobilePage('MobileStore');
const MobilePair = mobilePage('MobilePair');

/**
 * Loads the screens a sign-in opens by default (the management frame with
 * its dashboard, and the till), in the interface style in use, while the key
 * is typed: Enter then draws them without waiting for their files.
 */
export function warmStartScreens(): void {
  const loads =
    readUiStyle() === 'console'
      ? [loadConsoleManagementLayout, loadConsoleDashboard, loadConsoleRegister]
      : [loadManagementLayout, loadDashboardScreen, loadRegisterScreen];
  for (const load of loads) void load().catch(() => undefined); // the screen's own load reports a failure
}

const onPath = (v: Parameters<typeof pathRule>[0], path: string) => pathRule(v, path);

function Profile({ children }: { children: ReactNode }) {
  return <ProfileGuard>{children}</ProfileGuard>;
}

function LanSignedIn({ children }: { children: ReactNode }) {
  const session = useLanSession();
  const { pathname } = useLocation();
  if (!session.isAuthenticated) return <Navigate to="/m/login" replace state={{ from: pathname }} />;
  return <>{children}</>;
}

/** The team screen: the team rule, or managers only in the console style. */
function TeamGuard({ children }: { children: ReactNode }) {
  const style = useUiStyle();
  return <RuleGuard rule={style === 'console' ? managerRule : teamRule}>{children}</RuleGuard>;
}

/** The screen of the interface style in use. */
function ByStyle({ standard, console: consoleScreen }: { standard: ReactNode; console: ReactNode }) {
  return <>{useUiStyle() === 'console' ? consoleScreen : standard}</>;
}

/** The management layout of the interface style in use. */
function ManagementFrame() {
  return useUiStyle() === 'console' ? <ConsoleManagementLayout /> : <ManagementLayout />;
}

function DesktopRoutes() {
  return (
    <Suspense fallback={<Loading />}>
      <Routes>
        <Route path="/" element={<HomeScreen />} />
        <Route path="/login" element={<KeyPadScreen />} />
        <Route
          path="/register"
          element={
            <BindingGuard>
              <Profile>
                <RuleGuard rule={signedInRule}>
                  <ByStyle standard={<RegisterScreen />} console={<ConsoleRegister />} />
                </RuleGuard>
              </Profile>
            </BindingGuard>
          }
        />
        <Route
          path="/settings"
          element={
            <Profile>
              <RuleGuard rule={signedInRule}>
                <ByStyle standard={<SettingsScreen />} console={<ConsoleSettings />} />
              </RuleGuard>
            </Profile>
          }
        />
        <Route
          path="/management"
          element={
            <Profile>
              <RuleGuard rule={managementFrameRule}>
                <ManagementFrame />
              </RuleGuard>
            </Profile>
          }
        >
          <Route index element={<RuleGuard rule={onPath}><ByStyle standard={<DashboardScreen />} console={<ConsoleDashboard />} /></RuleGuard>} />
          <Route path="products" element={<RuleGuard rule={onPath}><ByStyle standard={<ProductsScreen />} console={<ConsoleProducts />} /></RuleGuard>} />
          <Route path="users" element={<TeamGuard><ByStyle standard={<UsersScreen />} console={<ConsoleUsers />} /></TeamGuard>} />
          <Route path="cash" element={<BindingGuard><RuleGuard rule={onPath}><CashScreen /></RuleGuard></BindingGuard>} />
          <Route path="repairs" element={<BindingGuard><RuleGuard rule={onPath}><RepairsScreen /></RuleGuard></BindingGuard>} />
          <Route path="reports" element={<RuleGuard rule={onPath}><ByStyle standard={<ReportsScreen />} console={<ConsoleReports />} /></RuleGuard>} />
          <Route path="purchases" element={<BindingGuard><RuleGuard rule={onPath}><PurchasesScreen /></RuleGuard></BindingGuard>} />
          <Route path="store" element={<RuleGuard rule={onPath}><StoreScreen /></RuleGuard>} />
          <Route path="contacts" element={<BindingGuard><RuleGuard rule={onPath}><ByStyle standard={<ContactsScreen />} console={<ConsoleContacts />} /></RuleGuard></BindingGuard>} />
          <Route path="scales" element={<RuleGuard rule={onPath}><ScalesScreen /></RuleGuard>} />
          <Route path="connect" element={<RuleGuard rule={managerRule}><ConnectScreen /></RuleGuard>} />
        </Route>
        <Route path="/m/pair" element={<Profile><MobilePair /></Profile>} />
        <Route path="/m/login" element={<Profile><KeyPadScreen phone /></Profile>} />
        <Route path="/m" element={<Profile><LanSignedIn><MobileLayout /></LanSignedIn></Profile>}>
          <Route index element={<MobileHome />} />
          <Route path="sell" element={<MobileSell />} />
          <Route path="stock" element={<MobileStock />} />
          <Route path="purchase" element={<MobilePurchase />} />
          <Route path="contacts" element={<MobileContacts />} />
          <Route path="reports" element={<MobileReports />} />
          <Route path="store" element={<MobileStore />} />
        </Route>
        <Route path="*" element={<NotFound />} />
      </Routes>
    </Suspense>
  );
}

function Background() {
  useLiveRelay(markAllStale);
  return null;
}

const android = typeof navigator !== 'undefined' && /Android/i.test(navigator.userAgent);

export function App({ face }: { face: 'desktop' | 'phone' }) {
  useEffect(() => {
    void lanSession.start();
  }, []);
  useEffect(() => installDialogDismiss(), []);
  return (
    <AppErrorBoundary>
      <SettingsDocumentMirror />
      <PolicyMirror />
      <LanguageProvider>
        {face === 'desktop' && <DisplayZoom />}
        {face === 'desktop' && <ConsoleStyle />}
        <Background />
        <UserStoreProvider>
          <StoreProfileProvider>
            <RegisterBindingProvider>
              <ToastProvider>
                <QuestionProvider>
                  <BrowserRouter>
                    {face === 'phone' ? (
                      <Suspense fallback={<Loading />}>
                        <PhoneApp />
                      </Suspense>
                    ) : (
                      <>
                        <NarrowWindowRedirect />
                        <ShortcutLayer />
                        <LastPathRecorder />
                        {hasDesktopRuntime() && !android && <UpdateNotice />}
                        {hasDesktopRuntime() && !android && windowLabel() === 'main' && <ScaleSender />}
                        <DesktopRoutes />
                        <Suspense fallback={null}>
                          <GuideOverlay />
                        </Suspense>
                      </>
                    )}
                  </BrowserRouter>
                </QuestionProvider>
              </ToastProvider>
            </RegisterBindingProvider>
          </StoreProfileProvider>
        </UserStoreProvider>
      </LanguageProvider>
    </AppErrorBoundary>
  );
}
