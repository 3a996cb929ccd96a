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
