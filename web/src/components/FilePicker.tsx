// A file picker that speaks the page's language: the browser's own file
// button is drawn in the browser's language ("Choose File"), so it stays
// hidden and a button of ours opens it.
import { useRef } from 'react';

export function FilePicker(props: {
  /** The button's text. */
  label: string;
  /** The accessible name of the hidden input (tests and readers find it by this). */
  inputLabel?: string;
  accept: string;
  disabled?: boolean;
  onFile(file: File | undefined): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={input}
        type="file"
        hidden
        aria-label={props.inputLabel ?? props.label}
        accept={props.accept}
        onChange={(e) => {
          props.onFile(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      <button type="button" disabled={props.disabled} onClick={() => input.current?.click()}>
        {props.label}
      </button>
    </>
  );
}
