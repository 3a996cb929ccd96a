// Small controls the settings sections share.
import { useId } from 'react';

export function Choices<T extends string>({
  label,
  value,
  options,
  onChange,
  disabled,
}: {
  label: string;
  value: T | string;
  options: readonly { value: T; label: string; disabled?: boolean }[];
  onChange: (value: T) => void;
  disabled?: boolean;
}) {
  return (
    <div className="settings-row" role="radiogroup" aria-label={label}>
      <label>{label}</label>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          className={`settings-choice${o.value === value ? ' chosen' : ''}`}
          disabled={disabled || o.disabled}
          onClick={() => o.value !== value && onChange(o.value)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function Switch({
  label,
  checked,
  onChange,
  disabled,
  detail,
}: {
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  detail?: string;
}) {
  const id = useId();
  return (
    <div className="settings-row">
      <input id={id} type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <label htmlFor={id}>
        {label}
        {detail && <span className="muted"> — {detail}</span>}
      </label>
    </div>
  );
}

export function TextRow({
  label,
  value,
  onChange,
  placeholder,
  maxLength,
  testId,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  maxLength?: number;
  testId?: string;
}) {
  const id = useId();
  return (
    <div className="settings-row">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        data-testid={testId}
        value={value}
        placeholder={placeholder}
        maxLength={maxLength}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

export function Message({ title, text, bad }: { title: string; text?: string; bad?: boolean }) {
  return (
    <div className={`settings-message${bad ? ' bad' : ''}`} role={bad ? 'alert' : 'status'}>
      <strong>{title}</strong>
      {text && <div>{text}</div>}
    </div>
  );
}
