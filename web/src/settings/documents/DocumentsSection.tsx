// "Documents & étiquettes": the receipt's design with its live preview, the
// A4 document templates, the documents' QR code and the label workflow.
import { useEffect, useRef, useState } from 'react';
import { newId } from '../../data/new_id';
import { useT } from '../../i18n/LanguageProvider';
import { documentContext, printSaleReceipt, readShopIdentity, receiptPreview, shrinkPicture, wrapDocument } from '../../receipts';
import {
  DOCUMENT_KINDS,
  FIXED_BLOCK_KINDS,
  blockOptionSpec,
  readPrintSettings,
  type DocumentKind,
  type ReceiptBlock,
  type ReceiptSettings,
} from '../../receipts/receipt_settings';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { SettingsCard } from '../SectionFrame';
import { Choices, Message, Switch, TextRow } from '../controls';
import { useSettings } from '../useSettings';
import type { Language } from '../../i18n/texts';
import {
  QR_PREFIX_MAX,
  addFreeBlock,
  canSwitchOff,
  changeBlock,
  editorBlocks,
  moveBlock,
  previewWidth,
  qrExample,
  removeBlock,
  sampleSale,
  textSizes,
} from './document_rules';

/** A sample page of the document kind in its chosen template (French, as the documents print). */
function templatePreview(doc: Record<string, unknown>, kind: DocumentKind, currency: string): string {
  const ctx = documentContext(readPrintSettings(doc), kind, readShopIdentity(), 'fr', currency);
  const body =
    '<table class="kr-doc-lines"><thead><tr><th>Désignation</th><th>Qté</th><th>Prix</th><th>Total</th></tr></thead>' +
    '<tbody><tr><td>Article exemple</td><td>2</td><td>350,00</td><td>700,00</td></tr></tbody></table>';
  return wrapDocument({ kind, title: 'Exemple', body }, ctx);
}

const isFixed = (kind: string) => (FIXED_BLOCK_KINDS as readonly string[]).includes(kind);

function ReceiptPreview({ doc, language, currency }: { doc: Record<string, unknown>; language: Language; currency: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  const { t } = useT();
  const text = JSON.stringify(doc);
  useEffect(() => {
    let stale = false;
    const settings = readPrintSettings(doc);
    void receiptPreview({ sale: sampleSale(new Date().toISOString()), identity: readShopIdentity(), settings, tillLanguage: language, currency })
      .then((img) => {
        const c = canvas.current;
        if (stale || !c) return;
        if (!img) return setFailed(true);
        c.width = img.width;
        c.height = img.height;
        c.getContext('2d')?.putImageData(new ImageData(new Uint8ClampedArray(img.data), img.width, img.height), 0, 0);
        setFailed(false);
      })
      .catch(() => !stale && setFailed(true));
    return () => {
      stale = true;
    };
  }, [text, language, currency]); // eslint-disable-line react-hooks/exhaustive-deps
  const width = previewWidth(readPrintSettings(doc).receipt.paper);
  return (
    <div className="settings-preview" style={{ width: width + 16 }} data-testid="receipt-preview">
      {failed ? <p>{t('settings.doc.noPreview')}</p> : <canvas ref={canvas} style={{ width, height: 'auto' }} />}
    </div>
  );
}

export default function DocumentsSection() {
  const { t, language } = useT();
  const { settings, updateSettings } = useSettings();
  const { profile } = useStoreProfile();
  const currency = profile.defaults.currency || 'DA';
  const receipt = settings.receipt;
  const blocks = editorBlocks(receipt);
  const [selected, setSelected] = useState<string | undefined>();
  const [notice, setNotice] = useState<{ title: string; text?: string; bad?: boolean } | null>(null);
  const [previewKind, setPreviewKind] = useState<DocumentKind | null>(null);

  const setReceipt = (patch: Partial<ReceiptSettings>) => void updateSettings({ receipt: { ...receipt, ...patch } });
  const setBlocks = (next: ReceiptBlock[]) => setReceipt({ blocks: next });

  const pickLogo = async (file: File | undefined) => {
    if (!file) return;
    const url = await new Promise<string>((resolve, reject) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result));
      r.onerror = () => reject(r.error);
      r.readAsDataURL(file);
    });
    try {
      setReceipt({ logo: await shrinkPicture(url) });
    } catch {
      setNotice({ title: t('settings.doc.badImage'), bad: true });
    }
  };

  const testPrint = async () => {
    const printSettings = readPrintSettings(settings);
    if (printSettings.printer.port === '') {
      setNotice({ title: t('settings.hw.missingPort'), text: t('settings.hw.missingPortText'), bad: true });
      return;
    }
    const id = newId('test');
    const result = await printSaleReceipt(
      { sale: sampleSale(new Date().toISOString()), identity: readShopIdentity(), settings: printSettings, tillLanguage: language, currency },
      { request: { requestKey: 'test-receipt:' + id, kind: 'test', documentId: id } },
    );
    setNotice(result.notice ? { title: result.notice.title, text: result.notice.message, bad: true } : { title: t('settings.hw.sent') });
  };

  const designed = receipt.design !== 'classic';
  const chosen = blocks.find((b) => b.id === selected);

  return (
    <>
      <SettingsCard title={t('settings.doc.receipt')} tour="settings-receipt">
        <div style={{ display: 'flex', gap: 16, flexWrap: 'wrap', alignItems: 'flex-start' }}>
          <div style={{ flex: '1 1 380px' }}>
            <Choices
              label={t('settings.doc.design')}
              value={receipt.design}
              options={(['classic', 'complete', 'elegant', 'bilingual'] as const).map((d) => ({ value: d, label: t(`settings.doc.design.${d}`) }))}
              onChange={(design) => setReceipt({ design, textSize: design === 'complete' && receipt.textSize === 'small' ? 'normal' : receipt.textSize })}
            />
            {designed && (
              <>
                <Choices
                  label={t('settings.doc.paper')}
                  value={String(receipt.paper)}
                  options={[
                    { value: '80', label: '80 mm' },
                    { value: '58', label: '58 mm' },
                  ]}
                  onChange={(p) => setReceipt({ paper: p === '58' ? 58 : 80 })}
                />
                <Choices
                  label={t('settings.doc.textSize')}
                  value={receipt.textSize}
                  options={textSizes(receipt.design).map((s) => ({ value: s as ReceiptSettings['textSize'], label: t(`settings.doc.size.${s}`) }))}
                  onChange={(textSize) => setReceipt({ textSize })}
                />
                <Choices
                  label={t('settings.doc.spacing')}
                  value={receipt.spacing}
                  options={[
                    { value: 'normal', label: t('settings.doc.spacing.normal') },
                    { value: 'tight', label: t('settings.doc.spacing.tight') },
                  ]}
                  onChange={(spacing) => setReceipt({ spacing })}
                />
                {receipt.design !== 'bilingual' && (
                  <Choices
                    label={t('settings.doc.language')}
                    value={receipt.language}
                    options={[
                      { value: 'till', label: t('settings.doc.lang.till') },
                      { value: 'fr', label: 'Français' },
                      { value: 'ar', label: 'العربية' },
                      { value: 'en', label: 'English' },
                    ]}
                    onChange={(l) => setReceipt({ language: l })}
                  />
                )}
              </>
            )}
            <div className="settings-row">
              <label htmlFor="receipt-logo">{t('settings.doc.logo')}</label>
              <input id="receipt-logo" type="file" accept="image/*" onChange={(e) => void pickLogo(e.target.files?.[0])} />
              {receipt.logo && (
                <button type="button" onClick={() => setReceipt({ logo: '' })}>
                  {t('settings.hw.delete')}
                </button>
              )}
            </div>
            <TextRow label={t('settings.doc.nameAr')} value={receipt.nameAr} maxLength={80} onChange={(nameAr) => setReceipt({ nameAr })} />
            <TextRow label={t('settings.doc.phone')} value={receipt.phone} maxLength={40} onChange={(phone) => setReceipt({ phone })} />
            <TextRow label={t('settings.doc.thanks')} testId="receipt-thanks" value={receipt.thanks} maxLength={120} onChange={(thanks) => setReceipt({ thanks })} />
            <TextRow label={t('settings.doc.note')} value={receipt.note} maxLength={160} onChange={(note) => setReceipt({ note })} />
            <TextRow label={t('settings.doc.qrLink')} value={receipt.qrLink} maxLength={300} onChange={(qrLink) => setReceipt({ qrLink })} />
            <TextRow label={t('settings.doc.qrCaption')} value={receipt.qrCaption} maxLength={80} onChange={(qrCaption) => setReceipt({ qrCaption })} />
          </div>
          <div>
            <ReceiptPreview doc={settings} language={language} currency={currency} />
            <div className="settings-row">
              <button type="button" onClick={() => void testPrint()}>
                {t('settings.hw.testPrint')}
              </button>
            </div>
            {notice && <Message {...notice} />}
          </div>
        </div>

        {designed && (
          <>
            <h4>{t('settings.doc.blocks')}</h4>
            {blocks.map((b, i) => (
              <div key={b.id} className={`settings-row${b.id === selected ? ' settings-choice chosen' : ''}`} data-block={b.id}>
                <input
                  type="checkbox"
                  aria-label={t(`settings.doc.block.${b.kind}`)}
                  checked={b.on}
                  disabled={!canSwitchOff(b)}
                  onChange={(e) => setBlocks(changeBlock(blocks, b.id, { on: e.target.checked }))}
                />
                <button type="button" className="quiet" onClick={() => setSelected(b.id === selected ? undefined : b.id)}>
                  {t(`settings.doc.block.${b.kind}`)}
                </button>
                <button type="button" aria-label={t('settings.doc.up')} disabled={i === 0} onClick={() => setBlocks(moveBlock(blocks, b.id, -1))}>
                  ▲
                </button>
                <button type="button" aria-label={t('settings.doc.down')} disabled={i === blocks.length - 1} onClick={() => setBlocks(moveBlock(blocks, b.id, 1))}>
                  ▼
                </button>
                {!isFixed(b.kind) && (
                  <button type="button" aria-label={t('settings.hw.delete')} onClick={() => setBlocks(removeBlock(blocks, b.id))}>
                    ✕
                  </button>
                )}
              </div>
            ))}
            {chosen && (
              <div className="settings-card" data-testid="block-options">
                {Object.entries(blockOptionSpec(chosen.kind)).map(([key, spec]) =>
                  typeof spec === 'boolean' ? (
                    <Switch
                      key={key}
                      label={t(`settings.doc.opt.${key}`)}
                      checked={chosen.options[key] === true}
                      onChange={(on) => setBlocks(changeBlock(blocks, chosen.id, { options: { [key]: on } }))}
                    />
                  ) : (
                    <Choices
                      key={key}
                      label={t(`settings.doc.opt.${key}`)}
                      value={String(chosen.options[key])}
                      options={spec.map((v) => ({ value: v, label: t(`settings.doc.opt.${key}.${v}`) }))}
                      onChange={(v) => setBlocks(changeBlock(blocks, chosen.id, { options: { [key]: v } }))}
                    />
                  ),
                )}
                {chosen.kind === 'text' && (
                  <TextRow
                    label={t('settings.doc.block.text')}
                    value={chosen.text ?? ''}
                    maxLength={200}
                    onChange={(text) => setBlocks(changeBlock(blocks, chosen.id, { text }))}
                  />
                )}
              </div>
            )}
            <div className="settings-row">
              {(['text', 'rule', 'image'] as const).map((k) => (
                <button key={k} type="button" onClick={() => setBlocks(addFreeBlock(blocks, k, `${k}-${newId('b').slice(0, 8)}`, selected))}>
                  + {t(`settings.doc.block.${k}`)}
                </button>
              ))}
            </div>
          </>
        )}
      </SettingsCard>

      <SettingsCard title={t('settings.doc.templates')}>
        {DOCUMENT_KINDS.map((kind) => (
          <div key={kind} className="settings-row">
            <button type="button" className={`quiet${previewKind === kind ? ' settings-choice chosen' : ''}`} aria-label={t('settings.doc.previewOf', { kind: t(`settings.doc.kind.${kind}`) })} onClick={() => setPreviewKind(previewKind === kind ? null : kind)}>
              👁
            </button>
            <label htmlFor={`tpl-${kind}`}>{t(`settings.doc.kind.${kind}`)}</label>
            <select
              id={`tpl-${kind}`}
              value={settings.documentTemplates[kind]}
              onChange={(e) => void updateSettings({ documentTemplates: { ...settings.documentTemplates, [kind]: e.target.value as 'classic' } })}>
              {(['classic', 'compact', 'modern'] as const).map((tpl) => (
                <option key={tpl} value={tpl}>
                  {t(`settings.doc.tpl.${tpl}`)}
                </option>
              ))}
            </select>
          </div>
        ))}
        {previewKind && (
          <iframe
            title={t('settings.doc.previewOf', { kind: t(`settings.doc.kind.${previewKind}`) })}
            data-testid="template-preview"
            sandbox=""
            style={{ width: '100%', height: 420, background: '#fff', border: '1px solid var(--border)' }}
            srcDoc={templatePreview(settings, previewKind, currency)}
          />
        )}
      </SettingsCard>

      <SettingsCard title={t('settings.doc.qr')}>
        <Switch
          label={t('settings.doc.qrOn')}
          checked={settings.documentQr.enabled}
          onChange={(enabled) => void updateSettings({ documentQr: { ...settings.documentQr, enabled } })}
        />
        <TextRow
          label={t('settings.doc.qrPrefix')}
          value={settings.documentQr.prefix}
          maxLength={QR_PREFIX_MAX}
          onChange={(prefix) => void updateSettings({ documentQr: { ...settings.documentQr, prefix: prefix.slice(0, QR_PREFIX_MAX) } })}
        />
        <p className="muted">
          {t('settings.doc.qrExample')} <code data-testid="qr-example">{qrExample(settings.documentQr.prefix, 'invoice')}</code>
        </p>
      </SettingsCard>

      <SettingsCard title={t('settings.doc.labels')}>
        <ol>
          <li>{t('settings.doc.labelStep1')}</li>
          <li>{t('settings.doc.labelStep2')}</li>
          <li>{t('settings.doc.labelStep3')}</li>
        </ol>
        <p className="muted">
          {t('settings.doc.labelExamples', {
            width: Number(settings.labelLayout.width),
            height: Number(settings.labelLayout.height),
          })}
        </p>
      </SettingsCard>
    </>
  );
}
