// The front end's own number input: a text field with a stepper at its
// inline end (click, hold, drag, keys and wheel), typing filtered to a number.
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { decimalSign } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import {
  differenceText,
  dragValue,
  modifierMultiplier,
  readNumber,
  repeatDelay,
  shownText,
  stepValue,
  stepperWidth,
  typed,
  type StepRule,
} from './number_field';

export interface NumberFieldProps {
  value: number | string | null | undefined;
  onValueChange?: (value: number | undefined) => void;
  onTextChange?: (text: string) => void;
  onKeyDown?: (e: ReactKeyboardEvent<HTMLInputElement>) => void;
  unit?: string;
  step?: number | StepRule;
  min?: number;
  max?: number;
  bare?: boolean;
  disabled?: boolean;
  id?: string;
  placeholder?: string;
  'aria-label'?: string;
}

const BUMP_MS = 260;
const DRAG_START_PX = 4;

interface Gesture {
  direction: 1 | -1;
  multiplier: number;
  start: number;
  startY: number;
  repeats: number;
  mode: 'press' | 'drag';
  pointerId: number;
}

export function NumberField(props: NumberFieldProps) {
  const { value, onValueChange, onTextChange, unit, step = 1, min, max, bare, disabled } = props;
  const { t, language } = useT();
  const decimal = decimalSign(language);
  const [text, setText] = useState<string | undefined>(undefined); // only while focused
  const [focused, setFocused] = useState(false);
  const [diff, setDiff] = useState<number | undefined>();
  const [bump, setBump] = useState<'up' | 'down' | undefined>();
  const input = useRef<HTMLInputElement>(null);
  const gesture = useRef<Gesture | undefined>();
  const repeatTimer = useRef<ReturnType<typeof setTimeout>>();
  const latest = useRef(value);
  latest.current = value;

  const numeric = readNumber(value as string | number | undefined) ?? 0;
  useEffect(() => {
    if (!focused) setText(undefined);
  }, [value, focused]);
  useEffect(() => () => {
    if (repeatTimer.current) clearTimeout(repeatTimer.current);
  }, []);

  const emit = (n: number) => {
    setText(shownText(n, decimal));
    onTextChange?.(shownText(n, decimal));
    onValueChange?.(n);
  };

  const stepOnce = (direction: 1 | -1, multiplier: number, from?: number): boolean => {
    const v = from ?? readNumber(latest.current as string | number | undefined) ?? 0;
    const next = stepValue(v, direction, { step, multiplier, min, max });
    if (next === v) {
      setBump(direction > 0 ? 'up' : 'down');
      setTimeout(() => setBump(undefined), BUMP_MS);
      return false;
    }
    latest.current = next;
    emit(next);
    return true;
  };

  const endGesture = (restore: boolean) => {
    const g = gesture.current;
    if (!g) return;
    if (repeatTimer.current) clearTimeout(repeatTimer.current);
    gesture.current = undefined;
    document.body.style.cursor = '';
    setDiff(undefined);
    if (restore) {
      latest.current = g.start;
      emit(g.start);
    }
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (disabled || e.button !== 0) return;
    e.preventDefault();
    input.current?.focus();
    const rect = e.currentTarget.getBoundingClientRect();
    const direction: 1 | -1 = e.clientY < rect.top + rect.height / 2 ? 1 : -1;
    const multiplier = modifierMultiplier(e);
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const start = readNumber(latest.current as string | number | undefined) ?? 0;
    gesture.current = { direction, multiplier, start, startY: e.clientY, repeats: 0, mode: 'press', pointerId: e.pointerId };
    stepOnce(direction, multiplier);
    setDiff((readNumber(latest.current as string | number | undefined) ?? 0) - start);
    const repeat = () => {
      const g = gesture.current;
      if (!g || g.mode !== 'press') return;
      repeatTimer.current = setTimeout(() => {
        if (!gesture.current || gesture.current.mode !== 'press') return;
        stepOnce(g.direction, g.multiplier);
        setDiff((readNumber(latest.current as string | number | undefined) ?? 0) - g.start);
        g.repeats += 1;
        repeat();
      }, repeatDelay(g.repeats));
    };
    repeat();
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    const dy = g.startY - e.clientY;
    if (g.mode === 'press' && Math.abs(dy) > DRAG_START_PX) {
      g.mode = 'drag';
      if (repeatTimer.current) clearTimeout(repeatTimer.current);
      document.body.style.cursor = 'ns-resize';
    }
    if (g.mode === 'drag') {
      const next = dragValue(g.start, dy, { step, multiplier: g.multiplier, min, max });
      if (next !== readNumber(latest.current as string | number | undefined)) {
        latest.current = next;
        emit(next);
      }
      setDiff(next - g.start);
    }
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    props.onKeyDown?.(e);
    if (e.defaultPrevented || disabled) return;
    if (e.key === 'Escape' && gesture.current) {
      e.preventDefault();
      return endGesture(true);
    }
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      stepOnce(e.key === 'ArrowUp' ? 1 : -1, modifierMultiplier(e), numeric);
    } else if (e.key === 'PageUp' || e.key === 'PageDown') {
      e.preventDefault();
      stepOnce(e.key === 'PageUp' ? 1 : -1, 10, numeric);
    } else if (e.key === 'Home' && min !== undefined) {
      e.preventDefault();
      emit(min);
    } else if (e.key === 'End' && max !== undefined) {
      e.preventDefault();
      emit(max);
    }
  };

  useEffect(() => {
    const el = input.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (disabled) return;
      const overStepper = (e.target as HTMLElement).closest('[data-stepper]') !== null;
      if (!((overStepper && document.activeElement === el) || (!overStepper && e.ctrlKey))) return;
      e.preventDefault();
      const up = e.deltaY < 0 || e.deltaX < 0;
      stepOnce(up ? 1 : -1, e.shiftKey ? 10 : 1);
    };
    const host = el.parentElement!;
    host.addEventListener('wheel', wheel, { passive: false });
    return () => host.removeEventListener('wheel', wheel);
  });

  const width = stepperWidth(unit);
  const shown = focused && text !== undefined ? text : shownText(value as number | string | undefined, decimal);
  const atMax = max !== undefined && numeric >= max;
  const atMin = min !== undefined && numeric <= min;

  return (
    <div className={bare ? 'number-field bare' : 'number-field'} style={{ position: 'relative' }}>
      <input
        ref={input}
        id={props.id}
        role="spinbutton"
        aria-valuenow={readNumber(value as string | number | undefined)}
        aria-valuemin={min}
        aria-valuemax={max}
        aria-label={props['aria-label']}
        inputMode="decimal"
        autoComplete="off"
        placeholder={props.placeholder}
        disabled={disabled}
        style={{ paddingInlineEnd: width + 4, fontVariantNumeric: 'tabular-nums' }}
        value={shown}
        onFocus={() => {
          setFocused(true);
          setText(shownText(value as number | string | undefined, decimal));
        }}
        onBlur={() => {
          setFocused(false);
          setText(undefined);
        }}
        onChange={(e) => {
          const r = typed(e.target.value, min);
          if (!r) return; // refused: the previous text stays
          setText(r.text);
          onTextChange?.(r.text);
          if (r.empty) onValueChange?.(undefined);
          else if (r.value !== undefined) onValueChange?.(r.value);
        }}
        onKeyDown={onKeyDown}
      />
      <div
        data-stepper=""
        className={`stepper ${disabled ? 'dimmed' : ''}`}
        title={t('numberField.hint')}
        style={{ position: 'absolute', insetInlineEnd: 0, top: 0, bottom: 0, width }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={() => endGesture(false)}
        onPointerCancel={() => endGesture(false)}
        onLostPointerCapture={() => endGesture(false)}
      >
        <span className={`half up ${bump === 'up' ? 'bump' : ''} ${atMax ? 'limit' : ''}`} data-bump={bump === 'up' ? '' : undefined} />
        <span className="stepper-label">{diff !== undefined ? differenceText(diff, decimal) : (unit ?? '')}</span>
        <span className={`half down ${bump === 'down' ? 'bump' : ''} ${atMin ? 'limit' : ''}`} data-bump={bump === 'down' ? '' : undefined} />
      </div>
    </div>
  );
}
