// A labelled field of the product form: the label names the control, so
// each field answers to its label text.
import type { ReactNode } from 'react';

export function Field(props: { id: string; label: string; children: ReactNode; note?: ReactNode }) {
  return (
    <div className="pf-field">
      <label htmlFor={props.id}>{props.label}</label>
      {props.children}
      {props.note}
    </div>
  );
}

/**
 * The small "create" popover beside a picker: a hint, the name typed (Enter
 * creates, Escape closes), the error of a failed creation, and its button.
 */
export function CreatePopover(props: {
  label: string;
  hint: string;
  placeholder?: string;
  submitLabel: string;
  value: { name: string; error?: string };
  onType(name: string): void;
  onSubmit(): void;
  onClose(): void;
}) {
  const { label, hint, placeholder, submitLabel, value, onType, onSubmit, onClose } = props;
  return (
    <div className="pf-pack" role="group" aria-label={label}>
      <span className="pf-note">{hint}</span>
      <input
        aria-label={label}
        placeholder={placeholder}
        value={value.name}
        autoFocus
        onChange={(e) => onType(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onSubmit();
          }
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      />
      {value.error && <span className="pf-warn">{value.error}</span>}
      <button type="button" onClick={onSubmit}>
        {submitLabel}
      </button>
    </div>
  );
}
