// The main menu and the dialog resources: each row holds the item or control
// text exactly as the resource has it (mnemonic marker, tab and accelerator
// text included) and its French wording.
#include "resources/address_texts.h"
#include "settings/translation_groups.h"

namespace {

// Holds the French side of the main menu and the dialogs, grouped by the menu or dialog a text
// belongs to, and hands it over in one go through AddMenuAndDialogTexts. Texts used by several
// dialogs, such as "Cancel", stand once in a shared group, so changing the French there changes it
// for all of them. Two English texts are macros instead of literals: an edit of the macro changes
// the English side here by itself, but the French example next to it has to be adapted by hand.
const TextRow kMenuAndDialogTexts[] = {
    // Main menu 100
    {"&File", L"&Fichier"},
    {"&Open...\tCtrl+O", L"&Ouvrir...\tCtrl+O"},
    {"Add &Folder...\tCtrl+Shift+O", L"Ajouter un &dossier...\tCtrl+Shift+O"},
    {"&Playlist...\tCtrl+P", L"&Liste de lecture...\tCtrl+P"},
    {"Open &URL...\tCtrl+U", L"Ouvrir une &URL...\tCtrl+U"},
    {"Paste from clip&board\tCtrl+V", L"Coller depuis le &presse-papiers\tCtrl+V"},
    {"&YouTube...\tCtrl+Y", L"&YouTube...\tCtrl+Y"},
    {"&Radio...\tCtrl+R", L"&Radio...\tCtrl+R"},
    {"&Add Stream to Favorites...\tCtrl+D", L"&Ajouter le flux aux favoris...\tCtrl+D"},
    {"&Podcasts...\tCtrl+Shift+P", L"&Podcasts...\tCtrl+Shift+P"},
    {"&Schedule...\tCtrl+S", L"&Planificateur...\tCtrl+S"},
    {"Song &History...\tCtrl+Shift+H", L"&Historique des morceaux...\tCtrl+Shift+H"},
    {"Recent &Files", L"&Fichiers récents"},
    {"(Empty)", L"(Vide)"},
    {"&Hide to Tray\tCtrl+H", L"Réduire dans la &barre d'état\tCtrl+H"},
    {"O&ptions...\tCtrl+,", L"O&ptions...\tCtrl+,"},
    {"E&xit\tAlt+F4", L"&Quitter\tAlt+F4"},
    {"&Playback", L"&Lecture"},
    {"&Play\tX", L"&Lire\tX"},
    {"Pa&use\tC", L"Pa&use\tC"},
    {"Play/Pause\tSpace", L"Lecture/Pause\tEspace"},
    {"&Stop\tV", L"&Arrêter\tV"},
    {"P&revious\tZ", L"P&récédent\tZ"},
    {"&Next\tB", L"&Suivant\tB"},
    {"S&huffle\tH", L"Lecture a&léatoire\tH"},
    {"R&epeat\tE", L"R&épéter\tE"},
    {"Seek &Backward\tLeft", L"&Reculer\tGauche"},
    {"Seek &Forward\tRight", L"A&vancer\tDroite"},
    {"&Beginning\tHome", L"&Début\tHome"},
    {"&Jump to Time...\tJ", L"&Aller à un instant...\tJ"},
    {"Volume &Up\tUp", L"&Augmenter le volume\tHaut"},
    {"Volume &Down\tDown", L"&Diminuer le volume\tBas"},
    {"Speak &Elapsed\tCtrl+Shift+E", L"Annoncer le temps &écoulé\tCtrl+Shift+E"},
    {"Speak &Remaining\tCtrl+Shift+R", L"Annoncer le temps &restant\tCtrl+Shift+R"},
    {"Speak &Total\tCtrl+Shift+T", L"Annoncer la durée &totale\tCtrl+Shift+T"},
    {"&Video", L"&Vidéo"},
    {"&Fullscreen\tF11", L"&Plein écran\tF11"},
    {"Cycle &Subtitles", L"Changer de &sous-titres"},
    {"&Load Subtitle File...", L"&Charger un fichier de sous-titres..."},
    {"Subtitles &Off", L"Désactiver les sous-titres (&O)"},
    {"Cycle &Audio Track", L"Changer de piste &audio"},
    {"Cycle Aspect &Ratio", L"Changer le format d'&image"},
    {"Take Scr&eenshot", L"Prendre une &capture d'écran"},
    {"&Help", L"&Aide"},
    {"&Manual\tF1", L"&Manuel\tF1"},
    {"&Readme", L"Lis&ez-moi"},
    {"Check for &Updates...", L"Rechercher des &mises à jour..."},
    {"&Loaded Plugins...", L"&Modules chargés..."},
    {"&Test YouTube playback", L"&Tester la lecture YouTube"},
    {"C&lear YouTube cache...", L"Vider le cache &YouTube..."},
    {"Audit dialog &layout...", L"Audit de &mise en page..."},
    // texts shared by several dialogs
    {"&Download", L"&Télécharger"},
    {"&Add...", L"&Ajouter..."},
    {"&Edit...", L"&Modifier..."},
    {"...", L"..."},
    {"OK", L"OK"},
    {"Cancel", L"Annuler"},
    {"Close", L"Fermer"},
    {"&Action:", L"&Action :"},
    {"&Source:", L"&Source :"},
    {"&Search", L"&Rechercher"},
    // Hotkey dialog 600
    {"Assign Global Hotkey", L"Affecter un raccourci global"},
    {"&Hotkey:", L"&Raccourci :"},
    // Open URL dialog 650
    {"Open URL", L"Ouvrir une URL"},
    {"Enter stream &URL (http/https):", L"Saisissez l'&URL du flux (http/https) :"},
    // Jump to Time dialog 660
    {"Jump to Time", L"Aller à un instant"},
    {"Enter &time (mm:ss or hh:mm:ss):", L"Saisissez l'&instant (mm:ss ou hh:mm:ss) :"},
    // YouTube dialog 750
    {"&Search or paste URL:", L"&Chercher ou coller une URL :"},
    {"&Results:", L"Ré&sultats :"},
    {"&Load More", L"Charger &la suite"},
    // Bookmarks dialog 810
    {"Bookmarks", L"Signets"},
    {"&Show:", L"&Afficher :"},
    {"Enter = jump, Delete = remove, Escape = close", L"Entrée = atteindre, Suppr = retirer, Échap = fermer"},
    // Internet Radio dialog 850
    {"Internet Radio", L"Radio Internet"},
    {"Enter = play, Delete = remove, Escape = close", L"Entrée = lire, Suppr = retirer, Échap = fermer"},
    {"&Import...", L"&Importer..."},
    {"&Export...", L"&Exporter..."},
    {"Co&untry:", L"&Pays :"},
    {"S&tations:", L"S&tations :"},
    {"Search fo&r:", L"Re&qu\u00eate :"},
    {"Enter = play, Escape = close", L"Entrée = lire, Échap = fermer"},
    {"Add to &Favorites", L"Ajouter aux &favoris"},
    // Add Radio Station dialog 860
    {"Add Radio Station", L"Ajouter une station de radio"},
    {"Station &name:", L"&Nom de la station :"},
    {"Stream &URL:", L"&URL du flux :"},
    {TEXT_STATION_ADDRESS_EXAMPLE, L"(ex. http://example.com:8000/radio.mp3)"},
    // Scheduler dialog 870
    {"Scheduler", L"Planificateur"},
    {"Scheduled events (Enter = toggle, Delete = remove, Escape = close):", L"Événements planifiés (Entrée = activer/désactiver, Suppr = retirer, Échap = fermer) :"},
    // Scheduled event dialog 880
    {"Add Scheduled Event", L"Ajouter un événement planifié"},
    {"&Name:", L"&Nom :"},
    {"&File:", L"&Fichier :"},
    {"Ra&dio:", L"Rad&io :"},
    {"&Date:", L"&Date :"},
    {"&Time:", L"&Heure :"},
    {"&Repeat:", L"&Répétition :"},
    {"D&uration:", L"D&urée :"},
    {"minutes (0 = no limit)", L"minutes (0 = sans limite)"},
    {"S&top:", L"Arrê&t :"},
    {"&Enabled", L"Acti&vé"},
    // Tag text dialog 910
    {"Tag", L"Balise"},
    // Save Effect Preset dialog 915
    {"Save Effect Preset", L"Enregistrer un préréglage d'effets"},
    {"Preset &name:", L"&Nom du préréglage :"},
    // Playlist Manager dialog 930
    {"Playlist Manager", L"Gestionnaire de liste de lecture"},
    {"&Save...", L"&Enregistrer..."},
    {"Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close", L"Alt+Haut/Bas : déplacer  |  Suppr : retirer  |  Entrée : lire  |  Ctrl+V : coller  |  Échap : fermer"},
    // Podcasts dialog 950
    {"Podcasts", L"Podcasts"},
    {"&Subscriptions:", L"&Abonnements :"},
    {"&Episodes:", L"É&pisodes :"},
    {"Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close", L"Entrée = lire, Suppr = désabonner, F5 = actualiser, Échap = fermer"},
    {"Download &All", L"T&out télécharger"},
    {"&Export OPML...", L"&Exporter OPML..."},
    {"&Refresh", L"Act&ualiser"},
    {"&Search iTunes:", L"Rechercher sur i&Tunes :"},
    {"Enter = preview, Escape = close", L"Entrée = écouter un extrait, Échap = fermer"},
    {"S&ubscribe", L"S'a&bonner"},
    {"&Import OPML...", L"&Importer OPML..."},
    {"&Add URL...", L"Ajouter une &URL..."},
    // Add Podcast dialog 970
    {"Add Podcast", L"Ajouter un podcast"},
    {"Feed &URL:", L"&URL du flux :"},
    {TEXT_FEED_ADDRESS_EXAMPLE, L"(URL de flux RSS, ex. https://example.com/feed.xml)"},
    {"&Username:", L"&Identifiant :"},
    {"&Password:", L"&Mot de passe :"},
    {"(Leave blank if feed doesn't require authentication)", L"(Laissez vide si le flux ne demande pas d'authentification)"},
    // Song History dialog 991
    {"Song History", L"Historique des morceaux"},
    {"Recent songs captured from stream metadata (Ctrl+C to copy):", L"Morceaux récents relevés dans les métadonnées du flux (Ctrl+C pour copier) :"},
    {"&Copy", L"&Copier"},
    {"C&lear", L"&Effacer"},
    // Update download dialog 995
    {"Downloading Update", L"Téléchargement de la mise à jour"},
    {"Preparing download...", L"Préparation du téléchargement..."},
};

}  // namespace

// An edit to a menu or dialog text must be repeated in the English column, including ampersand,
// tab and dots. The ampersand marks the access key, which may differ by language: "&Hide to Tray"
// uses H, its French wording B. Where a letter is added only for this purpose it stands in
// brackets, as in "(&O)". The part after the tab is only a label, so showing "Espace" for "Space"
// does not change which key works; the key itself is bound elsewhere. A literal ampersand in a
// text would have to be doubled.
void AddMenuAndDialogTexts() { AddTextRows(kMenuAndDialogTexts); }
