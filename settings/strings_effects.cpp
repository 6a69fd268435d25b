// The texts of the effects: the announcements of the parameter keys (names,
// units spoken as words, switch states and reverb choices), the presets and
// the errors of 3D audio. Each row holds the English text as the code builds
// it and its French wording.
#include "settings/translation_groups.h"

namespace {

// Pairs English effect texts with French ones and hands them over as one table through
// AddEffectTexts. Switch announcements are whole phrases instead of a name plus a translated
// suffix, because the French ending follows the gender of the name: "Hauteur activée" but "Tempo
// activé". An effect therefore needs its on and off rows besides the row for its parameter name.
// The Counted rows carry a singular and a plural in braces, as in {degré|degrés}. The semitone row
// has such a form for English too, while the degree row passes nullptr there and keeps " deg".
const TextRow kEffectTexts[] = {
    // effect switches: name + " enabled" / " disabled"
    {"Volume enabled", L"Volume activé"},
    {"Volume disabled", L"Volume désactivé"},
    {"Pitch enabled", L"Hauteur activée"},
    {"Pitch disabled", L"Hauteur désactivée"},
    {"Tempo enabled", L"Tempo activé"},
    {"Tempo disabled", L"Tempo désactivé"},
    {"Rate enabled", L"Vitesse de lecture activée"},
    {"Rate disabled", L"Vitesse de lecture désactivée"},
    {"Echo enabled", L"Écho activé"},
    {"Echo disabled", L"Écho désactivé"},
    {"EQ enabled", L"Égaliseur activé"},
    {"EQ disabled", L"Égaliseur désactivé"},
    {"Compressor enabled", L"Compresseur activé"},
    {"Compressor disabled", L"Compresseur désactivé"},
    {"Stereo Width enabled", L"Largeur stéréo activée"},
    {"Stereo Width disabled", L"Largeur stéréo désactivée"},
    {"Center Cancel enabled", L"Suppression du centre activée"},
    {"Center Cancel disabled", L"Suppression du centre désactivée"},
    {"Convolution enabled", L"Réverbération par convolution activée"},
    {"Convolution disabled", L"Réverbération par convolution désactivée"},
    {"3D Audio enabled", L"Audio 3D activé"},
    {"3D Audio disabled", L"Audio 3D désactivé"},
    {"Reverb: Off", L"Réverbération : désactivée"},
    {"Reverb: Freeverb", L"Réverbération : Freeverb"},
    {"Reverb: DX8 Reverb", L"Réverbération : DX8"},
    {"Reverb: I3DL2 Reverb", L"Réverbération : I3DL2"},
    // effect parameter names and the units spoken as words
    {"Volume", L"Volume"},
    {"Pitch", L"Hauteur"},
    {"Tempo", L"Tempo"},
    {"Rate", L"Vitesse"},
    {"Reverb Mix", L"Dosage de la réverbération"},
    {"Reverb Room", L"Taille de la pièce"},
    {"Reverb Damp", L"Amortissement de la réverbération"},
    {"DX8 Reverb Time", L"Durée de réverbération DX8"},
    {"DX8 HF Ratio", L"Rapport des aigus DX8"},
    {"DX8 Reverb Mix", L"Dosage de la réverbération DX8"},
    {"I3DL2 Room", L"Pièce I3DL2"},
    {"I3DL2 Decay", L"Déclin I3DL2"},
    {"I3DL2 Diffusion", L"Diffusion I3DL2"},
    {"I3DL2 Density", L"Densité I3DL2"},
    {"Echo Delay", L"Retard de l'écho"},
    {"Echo Feedback", L"Réinjection de l'écho"},
    {"Echo Mix", L"Dosage de l'écho"},
    {"EQ Preamp", L"Préamplification de l'égaliseur"},
    {"EQ Bass", L"Graves"},
    {"EQ Mid", L"Médiums"},
    {"EQ Treble", L"Aigus"},
    {"Comp Threshold", L"Seuil du compresseur"},
    {"Comp Ratio", L"Taux de compression"},
    {"Comp Attack", L"Attaque du compresseur"},
    {"Comp Release", L"Relâchement du compresseur"},
    {"Comp Gain", L"Gain du compresseur"},
    {"Stereo Width", L"Largeur stéréo"},
    {"Center Cancel", L"Suppression du centre"},
    {"Conv Mix", L"Dosage de la convolution"},
    {"Conv Gain", L"Gain de la convolution"},
    {"3D Blend", L"Dosage 3D"},
    {"3D Width", L"Largeur 3D"},
    {"3D Rotation", L"Rotation 3D"},
    {"3D Listener X", L"Auditeur 3D X"},
    {"3D Listener Y", L"Auditeur 3D Y"},
    {"3D Listener Z", L"Auditeur 3D Z"},
    {"3D Mode: Binaural", L"Mode 3D : binaural"},
    {"3D Mode: 5.1 Surround", L"Mode 3D : son surround 5.1"},
    {"3D Rear Speaker: On", L"Haut-parleur arrière 3D : activé"},
    {"3D Rear Speaker: Off", L"Haut-parleur arrière 3D : désactivé"},
    {" semitones", L" {demi-ton|demi-tons}", L" {semitone|semitones}", Counted},
    {" deg", L" {degré|degrés}", nullptr, Counted},
    {"Loaded preset ", L"Préréglage chargé : "},
    {"Deleted preset ", L"Préréglage supprimé : "},
    // presets and the effect keys
    {"Saved preset", L"Préréglage enregistré"},
    {"Preset could not be saved:", L"Impossible d'enregistrer le préréglage :"},
    {"(No presets saved)", L"(Aucun préréglage enregistré)"},
    {"&Delete preset", L"&Supprimer le préréglage"},
    {"&Save current as new preset...", L"&Enregistrer les réglages actuels comme préréglage..."},
    {"3D Audio Error", L"Erreur audio 3D"},
    {"No parameters available", L"Aucun paramètre disponible"},
    {"Not available for live streams", L"Indisponible pour les flux en direct"},
    // the 3D audio errors of the Steam Audio library
    {"Failed to load phonon.dll from lib\\ folder. Make sure phonon.dll is in the lib subfolder next to Quavelle.exe.",
     L"Impossible de charger phonon.dll depuis le dossier lib\\. Vérifiez que phonon.dll se trouve dans le sous-dossier "
     L"lib à côté de Quavelle.exe."},
    {"Steam Audio context creation failed (error %d): %s",
     L"Impossible de créer le contexte Steam Audio (erreur %d) : %s"},
    {"Steam Audio context creation failed (error %d). phonon.dll may be corrupt or incompatible.",
     L"Impossible de créer le contexte Steam Audio (erreur %d). phonon.dll est peut-être endommagé ou incompatible."},
    {"HRTF creation failed (error %d): %s", L"Impossible de créer la HRTF (erreur %d) : %s"},
    {"HRTF creation failed (error %d, sample rate %d Hz). The audio format may be unsupported.",
     L"Impossible de créer la HRTF (erreur %d, fréquence d'échantillonnage %d Hz). Le format audio n'est peut-être "
     L"pas pris en charge."},
    {"Binaural effect (%s) creation failed (error %d).", L"Impossible de créer l'effet binaural (%s) (erreur %d)."},
    {"5.1 Surround mode: binaural effect (%s) creation failed (error %d).",
     L"Mode son surround 5.1 : impossible de créer l'effet binaural (%s) (erreur %d)."},
    {"Not enough memory for 3D audio.", L"Mémoire insuffisante pour l'audio 3D."},
    {"Steam Audio crashed with an access violation (%s) during processing. phonon.dll may be incompatible with this "
     "system.",
     L"Steam Audio s'est arrêté sur une violation d'accès (%s) pendant le traitement. phonon.dll est peut-être "
     L"incompatible avec ce système."},
    {"Steam Audio crashed with an illegal instruction (%s). Your CPU may not support the required instruction set.",
     L"Steam Audio s'est arrêté sur une instruction illégale (%s). Votre processeur ne prend peut-être pas en charge "
     L"le jeu d'instructions requis."},
    {"Steam Audio failed to load a required DLL (%s). phonon.dll may have missing dependencies.",
     L"Steam Audio n'a pas pu charger une DLL requise (%s). Il manque peut-être des dépendances à phonon.dll."},
    {"Steam Audio crashed during processing (exception %s). phonon.dll may be incompatible or corrupt.",
     L"Steam Audio s'est arrêté pendant le traitement (exception %s). phonon.dll est peut-être incompatible ou "
     L"endommagé."},
    {"3D Audio crashed at step %d dot %d with exception %s. 120 is fill, 130 is deinterleave, 150 is surround, 160 "
     "is binaural, 170 is done.",
     L"L'audio 3D s'est arrêté à l'étape %d point %d sur l'exception %s. 120 : remplissage, 130 : désentrelacement, "
     L"150 : surround, 160 : binaural, 170 : terminé."},
};

}  // namespace

// Passes the array without a row count, so a new row needs no change here. Blanks at the edge of a
// text belong to it: " semitones" follows a number and "Loaded preset " precedes a name, so the
// French side keeps the same blank. In the 3D audio errors the placeholders must stand in the same
// order and with the same types in both languages, since the arguments are given once for either
// wording. "HRTF creation failed (error %d, sample rate %d Hz)" takes the error first, and swapped
// words in French would show the two numbers in each other's place.
void AddEffectTexts() { AddTextRows(kEffectTexts); }
