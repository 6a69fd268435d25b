// Texts that are put together from names where they are used: the effect
// announcements (names, units and switch states), the scheduler's rows, the
// global hotkey actions and their dialog, the singular forms of counts, and
// a few texts that once had an English entry only. Each row holds the
// English text as the code builds it and its French wording.
#include "settings/translation_groups.h"

#include <cstring>

namespace {

// Supplies the French wording of texts that other code builds at run time, and picks the singular
// form of texts with one or two counts. AddSpokenValueTexts hands the rows to AddTextRows. The two
// lookups work on English format strings alone: they take a format and give back another English
// text, which is itself a key in this table. A key has to match the built text character for
// character, blanks at either end included, as in " semitones" and "Loaded preset ". Each French
// text keeps the printf placeholders of its key in the same order, because the same arguments fill
// both.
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
    {" semitone", L" demi-ton"},
    {"Loaded preset ", L"Préréglage chargé : "},
    {"Deleted preset ", L"Préréglage supprimé : "},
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
    {"1 file loaded", L"1 fichier chargé"},
    {"1 hour", L"1 heure"},
    {"%d hours", L"%d heures"},
    {"1 minute", L"1 minute"},
    {"%d minutes", L"%d minutes"},
    {"1 second", L"1 seconde"},
    {"%d seconds", L"%d secondes"},
    {"Duration: %s", L"Durée : %s"},
    // counts of one in texts of two counts
    {"Downloading 1 episode, %d skipped", L"Téléchargement d'un épisode, %d ignorés"},
    {"Downloading %d episodes, 1 skipped", L"Téléchargement de %d épisodes, 1 ignoré"},
    {"Downloading 1 episode, 1 skipped", L"Téléchargement d'un épisode, 1 ignoré"},
    {"Imported 1 feed, %d skipped", L"1 flux importé, %d ignorés"},
    {"Imported %d feeds, 1 skipped", L"%d flux importés, 1 ignoré"},
    {"Imported 1 feed, 1 skipped", L"1 flux importé, 1 ignoré"},
    // the downloads' summary
    {"Download complete", L"Téléchargement terminé"},
    {"%d downloads complete", L"%d téléchargements terminés"},
    {"%d complete, %d failed", L"%d terminés, %d en échec"},
    {"1 complete, %d failed", L"1 terminé, %d en échec"},
    {"%d complete, 1 failed", L"%d terminés, 1 en échec"},
    {"1 complete, 1 failed", L"1 terminé, 1 en échec"},
    // names that screen readers give controls without a label
    {"Playlist", L"Liste de lecture"},
    {"Episode description", L"Description de l'épisode"},
    {"Search results", L"Résultats de la recherche"},
    {"Browse for impulse response file", L"Choisir le fichier de réponse impulsionnelle"},
    {"Browse for file", L"Choisir le fichier"},
    // the technical detail of a video that cannot play
    {"(Technical detail: %s)", L"(Détail technique : %s)"},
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
    // the captions of the tag text dialog (Shift+digit)
    {"Title", L"Titre"},
    {"Artist", L"Artiste"},
    {"Album", L"Album"},
    {"Year", L"Année"},
    {"Track", L"Piste"},
    {"Genre", L"Genre"},
    {"Comment", L"Commentaire"},
    {"Bitrate", L"Débit"},
    {"Duration", L"Durée"},
    {"Filename", L"Nom du fichier"},
    // the report of a failed podcast feed request
    {"Feed URL:", L"URL du flux :"},
    {"HTTP status: ", L"Statut HTTP : "},
    {"(not reached)", L"(non atteint)"},
    {"Network error: ", L"Erreur réseau : "},
    {"Bytes received: ", L"Octets reçus : "},
    {"<item> tags in XML: ", L"Balises <item> dans le XML : "},
    {"Episodes extracted (had audio URL + title): ", L"Épisodes extraits (avec URL audio et titre) : "},
    {"Response preview (first 400 chars):", L"Aperçu de la réponse (400 premiers caractères) :"},
    {"Unsupported URL scheme (expected http:// or https://)",
     L"Schéma d'URL non pris en charge (http:// ou https:// attendu)"},
    {"The server sent no HTTP answer", L"Le serveur n'a envoyé aucune réponse HTTP"},
    {"Too many redirects", L"Trop de redirections"},
    {"User name and password are sent only over https; the address starts with http://",
     L"L'identifiant et le mot de passe ne sont envoyés qu'en https ; l'adresse commence par http://"},
    {"The answer is larger than %d bytes", L"La réponse dépasse %d octets"},
    {"The answer did not arrive whole", L"La réponse n'est pas arrivée entière"},
    // the Loaded Plugins report
    {"Loaded: ", L"Chargés : "},
    {"Failed: ", L"En échec : "},
    {"(none)", L"(aucun)"},
    // the YouTube cache size, in the language's decimals
    {"%.1f MB", L"%.1f Mo"},
    // the radio search's country row
    {"(Any)", L"(Tous)"},
    // the radio's choice of streams
    {"Stream", L"Flux"},
    {"Stream %d", L"Flux %d"},
    {"%s (Secure)", L"%s (sécurisé)"},
    {"Could not create Options dialog for audit.", L"Impossible de créer la boîte de dialogue Options pour l'audit."},
    // the names of the file dialogs' filters
    {"All Supported", L"Tous les formats pris en charge"},
    {"Audio Files", L"Fichiers audio"},
    {"Video Files", L"Fichiers vidéo"},
    {"Playlists", L"Listes de lecture"},
    {"All Files (*.*)", L"Tous les fichiers (*.*)"},
    {"All Files", L"Tous les fichiers"},
    {"M3U Playlist (*.m3u)", L"Liste de lecture M3U (*.m3u)"},
    {"M3U8 Playlist (*.m3u8)", L"Liste de lecture M3U8 (*.m3u8)"},
    {"M3U Playlist", L"Liste de lecture M3U"},
    {"Playlist Files", L"Fichiers de liste de lecture"},
    {"M3U Playlists", L"Listes de lecture M3U"},
    {"PLS Playlists", L"Listes de lecture PLS"},
    {"Subtitle Files", L"Fichiers de sous-titres"},
    {"OPML Files (*.opml;*.xml)", L"Fichiers OPML (*.opml;*.xml)"},
    {"OPML Files (*.opml)", L"Fichiers OPML (*.opml)"},
    {"IR Files (*.wav;*.flac;*.ogg;*.mp3)", L"Fichiers de réponse impulsionnelle (*.wav;*.flac;*.ogg;*.mp3)"},
    {"WAV Files (*.wav)", L"Fichiers WAV (*.wav)"},
    {"FLAC Files (*.flac)", L"Fichiers FLAC (*.flac)"},
    {"SoundFont Files (*.sf2;*.sf3;*.sfz)", L"Fichiers SoundFont (*.sf2;*.sf3;*.sfz)"},
    // the Options dialog's lists
    {"Off", L"Désactivé"},
    {"WAV (lossless)", L"WAV (sans perte)"},
    {"MP3", L"MP3"},
    {"OGG Vorbis", L"OGG Vorbis"},
    {"FLAC (lossless)", L"FLAC (sans perte)"},
    {"0.01x", L"0,01x"},
    {"Semitone", L"Demi-ton"},
    {"Freeverb (Musical)", L"Freeverb (musical)"},
    {"DX8 (DirectX)", L"DX8 (DirectX)"},
    {"I3DL2 (Environmental)", L"I3DL2 (environnemental)"},
    {"SoundTouch (BASS_FX) - Fast, good for speech", L"SoundTouch (BASS_FX) - rapide, bon pour la parole"},
    {"Speedy (Google) - Nonlinear speech speedup", L"Speedy (Google) - accélération non linéaire de la parole"},
    {"Signalsmith Stretch - High quality time/pitch", L"Signalsmith Stretch - temps et hauteur de haute qualité"},
    {"Linear", L"Linéaire"},
    {"Cubic", L"Cubique"},
    {"Shannon", L"Shannon"},
    {"Default (higher quality)", L"Par défaut (meilleure qualité)"},
    {"Cheaper (lower CPU)", L"Économique (moins de processeur)"},
};

// The count texts whose count of one reads otherwise.
const struct {
    // The plural format exactly as the caller passes it. The search compares the whole string, so
    // even the full stop of "Removed %d cached files." has to agree. Of these formats, only those
    // for hours, minutes and seconds also have a plural row in the table above.
    const char* format;
    // The text for a count of one. The 1 is written out and no placeholder is left, so it needs no
    // argument. Each of these texts is also a key of kSpokenValueTexts: "1 episode" leads to "1
    // épisode" there. A text added here needs its own row above, or that table gives no French for
    // it.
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
    {"%d hours", "1 hour"},
    {"%d minutes", "1 minute"},
    {"%d seconds", "1 second"},
};

// The texts of two counts whose count of one reads otherwise: the first
// count one, the second, both.
const struct {
    // The format with both placeholders, matched as a whole string. Its first %d goes with
    // firstIsOne of CountsOfOneText and its second with secondIsOne; in "Imported %d feeds, %d
    // skipped" these are the feeds and the skipped ones. The order of the counts in the text
    // therefore decides which flag is which.
    const char* format;
    // Chosen when the first count alone is one. The 1 is part of the text, so the %d that is left
    // belongs to the second count: for 1 feed and 4 skipped, "Imported 1 feed, %d skipped" has to
    // be filled with the 4. Filled with both counts in their usual order, it would read "1
    // skipped".
    const char* firstOne;
    // Chosen when the second count alone is one. Here the %d that is left belongs to the first
    // count: for 5 and 1, "%d complete, 1 failed" is filled with the 5.
    const char* secondOne;
    // Chosen when both counts are one, so no placeholder is left and the text is ready to use. It
    // needs a field of its own because neither of the two texts before it has both of its words in
    // the singular.
    const char* bothOne;
} kTwoCountsOfOne[] = {
    {"Downloading %d episodes, %d skipped", "Downloading 1 episode, %d skipped", "Downloading %d episodes, 1 skipped",
     "Downloading 1 episode, 1 skipped"},
    {"Imported %d feeds, %d skipped", "Imported 1 feed, %d skipped", "Imported %d feeds, 1 skipped",
     "Imported 1 feed, 1 skipped"},
    {"%d complete, %d failed", "1 complete, %d failed", "%d complete, 1 failed", "1 complete, 1 failed"},
};

}  // namespace

// The template overload takes the number of rows from the array's type, so a new row needs no
// count kept beside the table. No row sets the third or fourth field: the key itself serves as the
// English value and the kind is Plain. The two lookups below read their own tables and work
// without this call, but the French for the texts they return comes from these rows.
void AddSpokenValueTexts() { AddTextRows(kSpokenValueTexts); }

// Finds the wording for a text of two counts when at least one of them is one. The caller compares
// its counts with one and passes the answers; the function sees no numbers and fills in no
// placeholders. What it returns is a string literal, which is not to be freed, or null. How many
// arguments the text still takes depends on the flags: one when a single flag is set, none when
// both are.
const char* CountsOfOneText(const char* format, bool firstIsOne, bool secondIsOne) {
    // With neither count at one, the caller's own format is already right, so null comes back
    // without a search. The test for a null format has to come first, because strcmp may not be
    // given a null pointer.
    if (!format || !(firstIsOne || secondIsOne)) return nullptr;
    // A plain search from the top, which is enough for a table of this size. For "Downloading %d
    // episodes, %d skipped" with the flags true and false, the first row matches and its firstOne
    // gives "Downloading 1 episode, %d skipped". Both flags are tested together first; otherwise a
    // pair of ones would stop at firstOne and keep a %d.
    for (const auto& counts : kTwoCountsOfOne)
        if (std::strcmp(counts.format, format) == 0)
            return firstIsOne && secondIsOne ? counts.bothOne : firstIsOne ? counts.firstOne : counts.secondOne;
    // Null means that there is no other wording and the caller keeps its format. A format with a
    // single count ends here too, even with a flag set: "%d hours" stands only in the other table,
    // which CountOfOneText searches.
    return nullptr;
}

// Gives the wording for a count of one of a text with a single count. It has no parameter for the
// count, so the caller has to ask only when the count is one; asked for "%d results" it answers "1
// result" whatever the number is. The returned literal lives as long as the program.
const char* CountOfOneText(const char* format) {
    // A null format is answered with null, the same answer as for an unknown format, so a caller
    // needs one test for both. It also keeps the null pointer away from strcmp.
    if (!format) return nullptr;
    // The search ends at the first equal format, so each format should stand in the table once; a
    // second row for it would never be reached. Upper and lower case count as different, since
    // strcmp compares the bytes.
    for (const auto& count : kCountsOfOne)
        if (std::strcmp(count.format, format) == 0) return count.one;
    // A format without a row keeps its own wording. For example, "%d downloads complete" has a
    // French row above but no row in kCountsOfOne, so it gives null here.
    return nullptr;
}
