import { describe, expect, it } from 'vitest';
import { copyAreas, personalised, withoutAreas } from './pref_rules';

const manager = {
  me: { language: 'ar', startScreen: '/management', lastPath: '/register' },
  productList: { columns: ['name', 'price'] },
  listColumns: { contacts: ['name'], purchases: ['date'] },
  dashboard: { layout: ['sales', 'stock', 'cash'] },
  productForm: { entryRoute: ['barcode', 'name'] },
  purchases: { sort: 'date' },
};

describe('personal preferences', () => {
  it('counts what an account personalised', () => {
    expect(personalised(manager)).toEqual({
      articleColumns: true,
      listColumns: 2,
      dashboardCards: 3,
      entryRoute: true,
      startScreen: true,
      display: true,
      rememberedScreens: 1,
    });
    expect(personalised({})).toMatchObject({ articleColumns: false, dashboardCards: null, rememberedScreens: 0 });
  });

  it('copying areas replaces those areas of the target and keeps its others and its last path', () => {
    const target = { me: { lastPath: '/management/cash', zoom: 120 }, listColumns: { stock: ['x'] }, contacts: { tab: 'suppliers' } };
    expect(copyAreas(manager, target, ['columns', 'entryRoute'])).toEqual({
      me: { lastPath: '/management/cash', zoom: 120 },
      productList: { columns: ['name', 'price'] },
      listColumns: { contacts: ['name'], purchases: ['date'] },
      productForm: { entryRoute: ['barcode', 'name'] },
      contacts: { tab: 'suppliers' },
    });
  });

  it('forgetting remembered choices keeps the rest', () => {
    expect(withoutAreas(manager, ['remember'])).toEqual({
      me: manager.me,
      productList: manager.productList,
      listColumns: manager.listColumns,
      dashboard: manager.dashboard,
      productForm: manager.productForm,
    });
  });
});
