// English texts of what the phone's own side does: the fingerprint unlock and the camera reader.
import type { PhoneNativeKey } from './keys';

export const phoneNativeEn: Record<PhoneNativeKey, string> = {
  "phone.finger.button": "Fingerprint",
  "phone.finger.title": "Unlock KR",
  "phone.finger.cancel": "Use the code",
  "phone.finger.changed": "Your code has changed since. Type it, then turn the fingerprint on again in the settings.",
  "phone.finger.lockout": "Too many tries with the finger. Use your code.",
  "phone.finger.notEnrolled": "No fingerprint is enrolled on this phone. Add one in the phone's settings.",
  "phone.finger.invalidated": "The phone's fingerprints have changed. Type your code, then turn the fingerprint on again.",
  "phone.finger.wrongCode": "That is not your code.",
  "phone.finger.unavailable": "The fingerprint could not be used. Use your code.",
  "phone.camera.hint": "Place the barcode inside the frame",
  "phone.camera.torch": "Torch",
  "phone.camera.cancel": "Cancel",
  "phone.camera.finish": "Done",
  "phone.camera.deniedTitle": "Camera not allowed",
  "phone.camera.denied": "KR reads barcodes with the camera. Allow it to scan.",
  "phone.camera.allow": "Allow",
  "phone.camera.deniedAgain": "The phone no longer offers to allow the camera. Open KR's settings, then Permissions › Camera.",
  "phone.camera.openSettings": "Open the settings",
  "phone.camera.none": "No camera is available. Type the code.",
};
