// The till's side column: the pages of quick keys (and their editing) and
// the action buttons, a key without its right marked as such.
import { Icon } from '../../components/Icon';
import { useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import type { Permissions } from '../../shell/permissions';
import { useQuestions } from '../../shell/QuestionDialog';
import { allowed, TILL_ACTIONS, type ActionKey } from '../actions';
import {
  actionButtonScale,
  actionColumns,
  addQuickKeyPage,
  clearQuickKey,
  deleteQuickKeyPage,
  PaneResizer,
  quickPageName,
  renameQuickKeyPage,
  swapQuickKeys,
  type QuickKeyPage,
  ProductButtons,
  type QuickKey,
} from '../input';
import type { TillProduct } from '../pricing';
import { readTillLayout } from '../till_layout';

import { cashRefusal } from './keys';

export function ActionsPane({
  user,
  permissions,
  layout,
  listById,
  disabled,
  paying,
  panelsLocked,
  actionsWidth,
  setActionsWidth,
  hidden,
  quickPages,
  quickPage,
  setQuickPage,
  quickKeys,
  quickKey,
  saveQuickSetup,
  setSearch,
  run,
}: {
  user: { id: string };
  permissions: Permissions;
  layout: ReturnType<typeof readTillLayout>;
  listById: ReadonlyMap<string, TillProduct>;
  disabled: boolean;
  paying: boolean;
  panelsLocked: boolean;
  actionsWidth: number;
  setActionsWidth: (width: number) => void;
  hidden: ReadonlySet<string>;
  quickPages: QuickKeyPage[];
  quickPage: string;
  setQuickPage: (id: string) => void;
  quickKeys: QuickKey[];
  quickKey: (key: QuickKey | undefined) => void;
  saveQuickSetup: (next: { keys?: QuickKey[]; pages?: QuickKeyPage[] }) => void;
  setSearch: (search: { initial: string; assignSlot?: number } | null) => void;
  run: (key: ActionKey) => void;
}) {
  const { t } = useT();
  const questions = useQuestions();
  const [editingKeys, setEditingKeys] = useState(false);
  const columns = actionColumns(actionsWidth);
  return (
    <>
      <div className="till-actions-resizer">
        <PaneResizer piece="actions" width={actionsWidth} userId={user.id} locked={panelsLocked} direction={-1} onWidth={setActionsWidth} />
      </div>
      <div className="till-side">
      <div className="till-quick-keys">
        <ProductButtons
          pages={quickPages}
          activePageId={quickPage}
          keys={quickKeys}
          products={listById}
          columns={layout.quickKeyColumns}
          showPictures={layout.quickKeyPictures}
          disabled={disabled}
          editing={editingKeys}
          onPress={quickKey}
          onPageChange={setQuickPage}
          onAssign={(slot) => setSearch({ initial: '', assignSlot: slot })}
          onClear={(slot) => saveQuickSetup({ keys: clearQuickKey(quickKeys, quickPage, slot) })}
          onSwap={(from, to) => saveQuickSetup({ keys: swapQuickKeys(quickKeys, quickPage, from, to) })}
          onAddPage={() => {
            const pages = addQuickKeyPage(quickPages);
            saveQuickSetup({ pages });
            setQuickPage(pages[pages.length - 1].id);
          }}
          onRenamePage={(id, name) => saveQuickSetup({ pages: renameQuickKeyPage(quickPages, id, name) })}
          onDeletePage={(id) => {
            const page = quickPages.find((p) => p.id === id);
            if (!page) return;
            void questions.confirm({ title: t('tillInput.deletePage', { name: quickPageName(page, t) }) }).then((yes) => {
              if (!yes) return;
              const next = deleteQuickKeyPage(quickPages, quickKeys, id);
              saveQuickSetup({ keys: next.keys, pages: next.pages });
              if (quickPage === id) setQuickPage(next.pages[0].id);
            });
          }}
        />
        <button type="button" className="till-keys-edit" disabled={disabled} onClick={() => setEditingKeys((e) => !e)} aria-pressed={editingKeys}>
          {editingKeys ? t('till.nav.doneQuickKeys') : t('till.nav.editQuickKeys')}
        </button>
      </div>
      <div
        className="till-actions"
        style={{
          gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          fontSize: `${actionButtonScale(actionsWidth / columns)}em`,
        }}
      >
        {TILL_ACTIONS.filter((a) => !hidden.has(a.key)).map((a) => {
          // Cash in or out without its right is refused before any amount is typed, and the key says why.
          const refusedKey = cashRefusal(a.key, permissions);
          const refused = refusedKey ? t(refusedKey) : undefined;
          return (
            <button
              key={a.key}
              type="button"
              disabled={disabled || paying || refused !== undefined}
              className={a.key === 'action.payment' ? 'primary' : ''}
              onClick={() => run(a.key)}
              title={refused}
              data-action={a.key}
              data-tour={`register.${a.key}`}
            >
              <span className="till-action-label">
                {(!allowed(a, permissions) || refused) && <Icon name="lock" size={14} className="inline-icon" />}
                {t(`till.${a.key}`)}
              </span>
              {refused && <small className="till-action-reason">{refused}</small>}
            </button>
          );
        })}
      </div>
      </div>
    </>
  );
}
