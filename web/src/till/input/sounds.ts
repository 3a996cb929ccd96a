// The till's three sounds, made with the page's audio output.
export type TillSound = 'scan' | 'error' | 'success';

interface Tone {
  frequency: number;
  start: number;
  duration: number;
  type: OscillatorType;
}

export const TILL_SOUNDS: Record<TillSound, readonly Tone[]> = {
  scan: [{ frequency: 2000, start: 0, duration: 0.06, type: 'sine' }],
  error: [
    { frequency: 320, start: 0, duration: 0.13, type: 'square' },
    { frequency: 200, start: 0.14, duration: 0.19, type: 'square' },
  ],
  success: [
    { frequency: 880, start: 0, duration: 0.09, type: 'sine' },
    { frequency: 1320, start: 0.095, duration: 0.15, type: 'sine' },
  ],
};

let context: AudioContext | null = null;

/** Plays `sound` unless the till's sounds are off; silent where audio is missing. */
export function playTillSound(sound: TillSound, enabled = true): void {
  if (!enabled || typeof AudioContext === 'undefined') return;
  try {
    context ??= new AudioContext();
    const t0 = context.currentTime;
    for (const tone of TILL_SOUNDS[sound]) {
      const osc = context.createOscillator();
      const gain = context.createGain();
      osc.type = tone.type;
      osc.frequency.value = tone.frequency;
      const start = t0 + tone.start;
      const end = start + tone.duration;
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.exponentialRampToValueAtTime(0.18, start + 0.008);
      gain.gain.exponentialRampToValueAtTime(0.0001, end);
      osc.connect(gain).connect(context.destination);
      osc.start(start);
      osc.stop(end + 0.01);
    }
  } catch {
    // A page without audio output sells just as well.
  }
}
