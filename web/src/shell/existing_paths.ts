// The management paths that have a screen in this front end. The keyboard
// sections and the dock only offer these (the repairs area has none: repair
// tickets live in the dashboard).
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
  '/management/scales',
]);
