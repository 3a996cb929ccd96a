export function ean13Check(twelve: string): string;
export function ean13Modules(code: string): string;
export function ean13Grey(code: string, width?: number, height?: number, module?: number): Uint8ClampedArray;
export function ean13Video(code: string, width?: number, height?: number, frames?: number): Uint8Array;
