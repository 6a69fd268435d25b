// Texts that are put together from names where they are used: the effect
// announcements (names, units and switch states), the scheduler's rows, the
// global hotkey actions and their dialog, the singular forms of counts, and
// a few texts that once had an English entry only. Each row holds the
// English text as the code builds it and its French wording.
#include "settings/translation_groups.h"

#include <cstring>

namespace {

const TextRow kSpokenValueTexts[] = {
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
    {"Comp Ratio", L"Taux du compresseur"},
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
    {" semitones", L" demi-tons"},
    {" deg", L" degrés"},
    {"Loaded preset ", L"Préréglage chargé : "},
    // scheduler rows: "[On] name - Play @ date (Once)"
    {"[On]", L"[Activé]"},
    {"[Off]", L"[Désactivé]"},
    {"Play", L"Lecture"},
    {"Record", L"Enregistrement"},
    {"Play+Record", L"Lecture et enregistrement"},
    {"Unknown", L"Inconnu"},
    // the hotkey dialog
    {"Add Global Hotkey", L"Ajouter un raccourci global"},
    {"Edit Global Hotkey", L"Modifier le raccourci global"},
    {"Please enter a hotkey.", L"Veuillez saisir un raccourci."},
    {"Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).",
     L"Un raccourci global demande au moins une touche de modification (Ctrl, Alt ou Maj)."},
    // global hotkey actions
    {"Play/Pause", L"Lecture/Pause"},
    {"Pause", L"Pause"},
    {"Stop", L"Arrêt"},
    {"Previous Track", L"Piste précédente"},
    {"Next Track", L"Piste suivante"},
    {"Seek Backward", L"Reculer"},
    {"Seek Forward", L"Avancer"},
    {"Previous Seek Unit", L"Unité de déplacement précédente"},
    {"Next Seek Unit", L"Unité de déplacement suivante"},
    {"Speak Seek Unit", L"Dire l'unité de déplacement"},
    {"Volume Up", L"Monter le volume"},
    {"Volume Down", L"Baisser le volume"},
    {"Speak Elapsed", L"Dire le temps écoulé"},
    {"Speak Remaining", L"Dire le temps restant"},
    {"Speak Total", L"Dire la durée totale"},
    {"Speak Now Playing", L"Dire la lecture en cours"},
    {"Previous Effect", L"Effet précédent"},
    {"Next Effect", L"Effet suivant"},
    {"Increase Effect", L"Augmenter l'effet"},
    {"Decrease Effect", L"Diminuer l'effet"},
    {"Toggle Volume", L"Activer/désactiver le volume"},
    {"Toggle Pitch", L"Activer/désactiver la hauteur"},
    {"Toggle Tempo", L"Activer/désactiver le tempo"},
    {"Toggle Rate", L"Activer/désactiver la vitesse"},
    {"Toggle Reverb", L"Changer de réverbération"},
    {"Toggle Echo", L"Activer/désactiver l'écho"},
    {"Toggle EQ", L"Activer/désactiver l'égaliseur"},
    {"Toggle Compressor", L"Activer/désactiver le compresseur"},
    {"Toggle Stereo Width", L"Activer/désactiver la largeur stéréo"},
    {"Toggle Center Cancel", L"Activer/désactiver la suppression du centre"},
    {"Toggle Convolution Reverb", L"Activer/désactiver la réverbération par convolution"},
    {"Toggle 3D Audio", L"Activer/désactiver l'audio 3D"},
    {"Toggle Window", L"Afficher/masquer la fenêtre"},
    {"YouTube Search", L"Recherche YouTube"},
    {"Toggle Recording", L"Démarrer/arrêter l'enregistrement"},
    {"Toggle Shuffle", L"Activer/désactiver la lecture aléatoire"},
    {"Audio Device Menu", L"Menu des périphériques audio"},
    {"Toggle Mute", L"Activer/désactiver la sourdine"},
    // counts of one (the other counts use the text with "%d")
    {"1 removed", L"1 retiré"},
    {"1 file pasted", L"1 fichier collé"},
    {"Imported 1 station", L"1 station importée"},
    {"Exported 1 station", L"1 station exportée"},
    {"Found 1 station", L"1 station trouvée"},
    {"1 episode", L"1 épisode"},
    {"Playing 1 episode", L"Lecture d'un épisode"},
    {"Downloading 1 episode", L"Téléchargement d'un épisode"},
    {"Exported 1 subscription", L"1 abonnement exporté"},
    {"Imported 1 feed", L"1 flux importé"},
    {"1 result", L"1 résultat"},
    {"1 more loaded", L"1 résultat de plus"},
    {"Removed 1 cached file.", L"1 fichier supprimé du cache."},
    // names that screen readers give controls without a label
    {"Playlist", L"Liste de lecture"},
    {"Episode description", L"Description de l'épisode"},
    {"Search results", L"Résultats de la recherche"},
    {"Browse for impulse response file", L"Choisir le fichier de réponse impulsionnelle"},
    {"Browse for file", L"Choisir le fichier"},
    // the technical detail of a video that cannot play, and the 3D audio
    // error of a missing Steam Audio library
    {"(Technical detail: %s)", L"(Détail technique : %s)"},
    {"Failed to load phonon.dll from lib\\ folder. Make sure phonon.dll is in the lib subfolder next to Quavelle.exe.",
     L"Impossible de charger phonon.dll depuis le dossier lib\\. Vérifiez que phonon.dll se trouve dans le sous-dossier "
     L"lib à côté de Quavelle.exe."},
};

// The count texts whose count of one reads otherwise.
const struct {
    const char* format;
    const char* one;
} kCountsOfOne[] = {
    {"Imported %d stations", "Imported 1 station"},
    {"Exported %d stations", "Exported 1 station"},
    {"Found %d stations", "Found 1 station"},
    {"%d episodes", "1 episode"},
    {"Playing %d episodes", "Playing 1 episode"},
    {"Downloading %d episodes", "Downloading 1 episode"},
    {"Exported %d subscriptions", "Exported 1 subscription"},
    {"Imported %d feeds", "Imported 1 feed"},
    {"%d results", "1 result"},
    {"%d more loaded", "1 more loaded"},
    {"Removed %d cached files.", "Removed 1 cached file."},
};

}  // namespace

void AddSpokenValueTexts() { AddTextRows(kSpokenValueTexts); }

const char* CountOfOneText(const char* format) {
    if (!format) return nullptr;
    for (const auto& count : kCountsOfOne)
        if (std::strcmp(count.format, format) == 0) return count.one;
    return nullptr;
}
