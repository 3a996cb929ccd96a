// The text fields of a rendered tree (host `input` and `textarea` elements,
// found without rendering the components inside), each with the label text
// written before it, and typing into them as a browser lets one type.
import type { ReactElement, ReactNode } from 'react';

export interface FieldProps {
  value?: string;
  maxLength?: number;
  onChange?: (e: { target: { value: string } }) => void;
  onClick?: () => void;
  children?: ReactNode;
}

export function fieldsOf(node: ReactNode, label = '', out: { label: string; props: FieldProps }[] = []): { label: string; props: FieldProps }[] {
  if (Array.isArray(node)) {
    let at = label;
    for (const child of node) {
      if (typeof child === 'string') at = child;
      fieldsOf(child, at, out);
    }
    return out;
  }
  if (!node || typeof node !== 'object' || !('props' in node)) return out;
  const el = node as ReactElement<FieldProps> & { type: unknown };
  if (el.type === 'input' || el.type === 'textarea') out.push({ label, props: el.props });
  // A labelled field component names its control by its `label`.
  else fieldsOf(el.props.children, typeof (el.props as { label?: unknown }).label === 'string' ? (el.props as { label: string }).label : label, out);
  return out;
}

/** The button whose text is `text`. */
export function buttonOf(node: ReactNode, text: string): FieldProps | undefined {
  if (Array.isArray(node)) {
    for (const child of node) {
      const hit = buttonOf(child, text);
      if (hit) return hit;
    }
    return undefined;
  }
  if (!node || typeof node !== 'object' || !('props' in node)) return undefined;
  const el = node as ReactElement<FieldProps> & { type: unknown };
  if (el.type === 'button' && el.props.children === text) return el.props;
  return buttonOf(el.props.children, text);
}

/** Types `text` into the field as a browser does: no more than its maxLength code units reach its onChange. */
export function typeInto(field: FieldProps, text: string): void {
  field.onChange!({ target: { value: field.maxLength === undefined ? text : text.slice(0, field.maxLength) } });
}

export const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};
/** Long texts of one-, two- and four-byte characters, and one behind spaces. */
export const LONG_TEXTS = ['a'.repeat(3000), 'é'.repeat(3000), '😀'.repeat(3000), ' '.repeat(50) + 'a'.repeat(3000)];
export const utf8Bytes = (s: string) => new TextEncoder().encode(s).length;
export const scalarCount = (s: string) => Array.from(s).length;

/**
 * `render`'s tree mounted, the button `opener` (when given) pressed, and the
 * one field written after `label`.
 */
export async function openFieldOf(
  mount: (render: () => void) => { unmount(): void },
  render: () => ReactNode,
  label: string,
  opener?: string,
): Promise<{ tree: () => ReactNode; field: () => FieldProps; mounted: { unmount(): void } }> {
  let tree: ReactNode;
  const mounted = mount(() => {
    tree = render();
  });
  await settle();
  if (opener) {
    buttonOf(tree, opener)!.onClick!();
    await settle();
  }
  const field = () => {
    const found = fieldsOf(tree).filter((f) => f.label === label);
    if (found.length !== 1) throw new Error(`${found.length} fields after « ${label} »`);
    return found[0].props;
  };
  return { tree: () => tree, field, mounted };
}
