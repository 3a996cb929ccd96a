// The searchable picker of a supplier (the contacts of type "supplier"):
// typing narrows the list, and the first choice is none at all.
import { useEffect, useId, useMemo, useState } from 'react';
import { callCore } from '../data/commands';

export interface SupplierChoice {
  id: string;
  name: string;
}

let suppliersRead: Promise<SupplierChoice[]> | undefined;

/** The shop's suppliers, read once per page and again after a failure. */
export function loadSuppliers(): Promise<SupplierChoice[]> {
  suppliersRead ??= callCore<{ id: string; name: string; type?: string }[]>('get_contacts').then(
    (contacts) =>
      (Array.isArray(contacts) ? contacts : [])
        .filter((c) => c.type === 'supplier')
        .map((c) => ({ id: c.id, name: c.name }))
        .sort((a, b) => a.name.localeCompare(b.name)),
    (e: unknown) => {
      suppliersRead = undefined;
      throw e;
    },
  );
  return suppliersRead;
}

const fold = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

export function SupplierPicker({
  label,
  noneLabel,
  value,
  onChange,
}: {
  label: string;
  noneLabel: string;
  value: SupplierChoice | null;
  onChange: (choice: SupplierChoice | null) => void;
}) {
  const id = useId();
  const [suppliers, setSuppliers] = useState<SupplierChoice[]>([]);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  useEffect(() => {
    let live = true;
    loadSuppliers().then(
      (l) => live && setSuppliers(l),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const shown = useMemo(() => {
    const q = fold(query.trim());
    return (q === '' ? suppliers : suppliers.filter((s) => fold(s.name).includes(q))).slice(0, 50);
  }, [suppliers, query]);
  const choose = (c: SupplierChoice | null) => {
    onChange(c);
    setOpen(false);
    setQuery('');
  };
  return (
    <div className="books-field supplier-picker">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        role="combobox"
        aria-expanded={open}
        aria-controls={`${id}-list`}
        autoComplete="off"
        value={open ? query : (value?.name ?? noneLabel)}
        onFocus={() => setOpen(true)}
        onChange={(e) => {
          setQuery(e.target.value);
          setOpen(true);
        }}
        onBlur={() => setTimeout(() => setOpen(false), 150)}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && open) {
            e.stopPropagation();
            setOpen(false);
          }
          if (e.key === 'Enter' && open) {
            e.preventDefault();
            choose(shown[0] ?? null);
          }
        }}
      />
      {open && (
        <ul className="supplier-list" role="listbox" id={`${id}-list`}>
          <li role="option" aria-selected={value === null} onMouseDown={(e) => e.preventDefault()} onClick={() => choose(null)}>
            {noneLabel}
          </li>
          {shown.map((s) => (
            <li key={s.id} role="option" aria-selected={value?.id === s.id} onMouseDown={(e) => e.preventDefault()} onClick={() => choose(s)}>
              {s.name}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
