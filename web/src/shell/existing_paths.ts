// The management paths that have a screen in this front end. The keyboard
// sections and the dock only offer these.
export const EXISTING_PATHS = new Set([
  '/register',
  '/settings',
  '/management',
  '/management/products',
  '/management/purchases',
  '/management/cash',
  '/management/reports',
  '/management/users',
  '/management/store',
  '/management/contacts',
  '/management/repairs',
  '/management/scales',
]);

/**
 * The paths whose screen is built; the others show what is ready instead.
 * A sign-in never lands on one that is not.
 */
export const READY_PATHS: ReadonlySet<string> = new Set([
  '/register',
  '/management',
  '/management/cash',
  '/management/contacts',
  '/management/products',
  '/management/purchases',
  '/management/repairs',
  '/management/reports',
  '/management/scales',
  '/management/store',
  '/management/users',
  '/settings',
]);

/** Where a manager's management area opens: the dashboard once it is built, the articles until then. */
export const MANAGEMENT_HOME = READY_PATHS.has('/management') ? '/management' : '/management/products';
