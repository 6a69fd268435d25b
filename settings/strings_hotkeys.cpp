// The global hotkeys: the names of their actions, shown in the Options list
// and the hotkey dialog, and the dialog's own messages. Each row holds the
// English text as the code writes it and its French wording.
#include "settings/translation_groups.h"

namespace {

// Supplies French wording for the hotkey dialog's titles and complaints and for the action names,
// handed over together by AddHotkeyTexts. Each action is translated as a whole phrase, since
// "Toggle" has no single French counterpart: the window is shown or hidden, recording is started
// or stopped, and reverb is changed, because it has several choices instead of on and off.
const TextRow kHotkeyTexts[] = {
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
};

}  // namespace

// The English column has to follow the action names used elsewhere letter by letter, so renaming
// an action means changing its row too. "Play/Pause" here and "Play/Pause\tSpace" in the main menu
// are separate texts with separate rows, because the menu's text includes its key. The modifier
// message says "Maj" for Shift, while the French menu texts keep "Shift" in their key names.
void AddHotkeyTexts() { AddTextRows(kHotkeyTexts); }
