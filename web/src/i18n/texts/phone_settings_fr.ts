// French texts of the phone's settings, accounts, legal identity, printer and import screens.
export const phoneSettingsFr = {
  "pset.printer.none": "Aucune imprimante",
  "pset.print.permission": "KR n'est pas autorisé à utiliser le Bluetooth. Autorisez « Appareils à proximité » dans les réglages de l'application.",
  "pset.print.bluetooth-off": "Le Bluetooth est éteint. Allumez-le, puis réessayez.",
  "pset.print.no-bluetooth": "Ce téléphone n'a pas de Bluetooth.",
  "pset.print.unreachable": "L'imprimante ne répond pas. Vérifiez qu'elle est allumée et à portée.",
  "pset.print.write": "L'impression s'est interrompue. Regardez le ticket avant de réimprimer.",
  "pset.print.unavailable": "Impression impossible sur cet appareil.",
};
