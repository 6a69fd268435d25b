// Opening and closing what plays. UI thread, except the sync callbacks; an
// address's source is made on a worker (app/playing/url_source.h).
#include "app/playing/audio_output.h"

#include <atomic>
#include <cwchar>

#include "app/playing/audio_plugins.h"
#include "app/playing/chapters.h"
#include "app/playing/current_entry.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/playing/output_fallback_notice.h"
#include "app/playing/output_devices.h"
#include "app/recording/recording.h"
#include "app/status/status_bar.h"
#include "app/playing/stream_interruption.h"
#include "app/tags/tag_reading.h"
#include "app/program/text_helpers.h"
#include "app/playing/transport.h"
#include "app/playing/url_source.h"
#include "audio/effect_chain.h"
#include "audio/soundtouch_processor.h"
#include "audio/tempo_processor.h"
#include "common/file_names.h"
#include "common/no_throw.h"
#include "platform/bass/include/bass.h"
#include "resources/command_ids.h"
#include "settings/localization.h"
#include "settings/playback_state.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "video/video_engine.h"

DWORD SourceStream = 0;
DWORD OutputStream = 0;
DWORD InfoChannel = 0;
DWORD EndSync = 0;
DWORD MetaSync = 0;
DWORD DownloadSync = 0;
int MediaMode = 0;
bool VideoActive = false;
bool IsLiveStream = false;
bool IsOpening = false;
int StreamBitrate = 0;
float SourceFrequency = 44100.0f;
int OutputDeviceNumber = -1;
DWORD DefaultSoundFont = 0;

std::atomic<bool> EndSyncAutoAdvance{true};
std::atomic<int> EndSyncRepeatMode{0};

namespace {

constexpr char kNetAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

constexpr const wchar_t* kMidiExtensions[] = {L".mid", L".midi", L".kar", L".rmi"};

// Error texts of the library's codes: opening a file, opening an address.
struct ErrorText {
    int code;
    const char* file;
    const char* address;
};
constexpr ErrorText kErrorTexts[] = {
    {BASS_ERROR_MEM, "Out of memory.", "Could not open stream."},
    {BASS_ERROR_FILEOPEN, "Could not open the file.", "Could not connect to URL."},
    {BASS_ERROR_FORMAT, "Unsupported sample format.", "Unsupported sample format."},
    {BASS_ERROR_SSL, "Unknown error.", "SSL/HTTPS not supported."},
    {BASS_ERROR_NO3D, "3D sound is not available.", "Could not open stream."},
    {BASS_ERROR_NONET, "Unknown error.", "No internet connection."},
    {BASS_ERROR_TIMEOUT, "Unknown error.", "Connection timed out."},
    {BASS_ERROR_FILEFORM, "Unsupported file format.",
     "Unsupported stream format. Check bass_aac.dll is in lib folder."},
    {BASS_ERROR_CODEC, "Required codec is not available.", "Required codec is not available."},
};

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

void ShowBox(const std::wstring& text, UINT icon) {
    MessageBoxW(GetMessageBoxOwner(), text.c_str(), kProductName, MB_OK | icon);
}

// Stays silent while the playlist holds two or more entries: the caller
// goes on to the next one.
bool FileErrorsAreBoxed() { return CurrentPlaylist.size() <= 1; }

// "Cannot play file:", the file name, then the reason.
void ShowFileProblem(const std::wstring& path, const std::wstring& reason) {
    std::wstring text = TranslateText("Cannot play file:");
    text += L"\n";
    text += GetFileNameFromPath(path);
    text += L"\n\n";
    text += reason;
    ShowBox(text, MB_ICONERROR);
}

void ShowFileError(const std::wstring& path, int code) {
    // A MIDI file lacks no codec but its instruments: name the SoundFont.
    if (code == BASS_ERROR_CODEC && IsMidiExtension(path)) {
        if (MIDI.SoundFont.empty())
            ShowFileProblem(path, TranslateText("No SoundFont is set for MIDI files. Choose one on the MIDI tab of the Options."));
        else
            ShowFileProblem(path, std::wstring(TranslateText("The SoundFont for MIDI files could not be loaded:")) + L"\n" +
                                      MIDI.SoundFont);
        return;
    }
    ShowFileProblem(path, TranslateText(BassErrorText(code, false)));
}

// The address as it can be shown: at most 100 characters, no control
// characters (a zero or line break would cut or break the text).
std::wstring ShownAddress(const std::wstring& address) {
    std::wstring shown = address.size() > 100 ? address.substr(0, 100) + L"..." : address;
    for (wchar_t& c : shown)
        if (c < 0x20 || c == 0x7F) c = L'?';
    return shown;
}

void ShowUrlError(const std::wstring& address, int code) {
    std::wstring text = TranslateText("Cannot play URL:");
    text += L"\n";
    text += ShownAddress(address);
    text += L"\n\n";
    text += TranslateText("Error: ");
    text += TranslateText(BassErrorText(code, true));
    text += L" (";
    text += TranslateText("code ");
    text += std::to_wstring(code);
    text += L")";
    ShowBox(text, MB_ICONERROR);
}

// Why no tempo stage took a source whose rate is beyond what SoundTouch
// works at (the usual stage and the one every other falls back to).
bool SourceRateTooHigh() { return SourceFrequency > kSoundTouchMaxRate; }

std::wstring SourceRateText() {
    return FillCount(TranslateText("Sample rate %d Hz is not supported (192000 Hz at most)."),
                     static_cast<long long>(SourceFrequency), 256);
}

void RemoveSync(DWORD channel, DWORD& sync) {
    if (sync && channel) BASS_ChannelRemoveSync(channel, sync);
    sync = 0;
}

// A successful audio open leaves video mode behind.
void EnterAudioMode() {
    MediaMode = 1;
    VideoActive = false;
    if (VideoHostWindow && IsWindowVisible(VideoHostWindow)) {
        ShowWindow(VideoHostWindow, SW_HIDE);
        ResizeMainWindowForAudio();
    }
}

// Drives a fresh tempo stage over SourceStream with the stored tempo and
// pitch; 0 when it cannot attach. applyTempo is false for a live stream.
DWORD AttachTempoStage(int algorithm, bool applyTempo, TempoProcessor*& stage) {
    SetTempoAlgorithm(algorithm);
    DestroyTempoProcessor();
    stage = GetTempoProcessor();
    if (!stage) return 0;
    if (applyTempo) stage->SetTempo(Playback.Tempo);
    stage->SetPitch(Playback.Pitch);
    return stage->Attach(SourceStream, SourceFrequency);
}

void ReadSourceInfo() {
    BASS_CHANNELINFO info{};
    SourceFrequency = BASS_ChannelGetInfo(SourceStream, &info) ? static_cast<float>(info.freq) : 44100.0f;
    InfoChannel = SourceStream;
    float bitrate = 0.0f;
    StreamBitrate = BASS_ChannelGetAttribute(SourceStream, BASS_ATTRIB_BITRATE, &bitrate) ? static_cast<int>(bitrate) : 0;
}

// What differs between a file and an address once the source is open.
struct OutputPlan {
    bool address;                   // SoundTouch only, a one-second output buffer, the download sync
    const std::wstring* resumePath;  // a file whose saved position it starts from; null for none
};

enum class OutputResult { Playing, NoStage, StageRefused, StageLost, NotPlaying };

// The output half of an open, over the SourceStream just opened: the tempo
// stage, the rate, the effect chain, the syncs, playing. On failure every
// stream of the item is released again and `error` holds the library's code
// where there is one.
OutputResult StartOutput(const OutputPlan& plan, int& error) {
    error = BASS_OK;
    TempoProcessor* stage = nullptr;
    if (plan.address) {
        // Addresses always play through SoundTouch; a station keeps its tempo.
        OutputStream = AttachTempoStage(TEMPO_ALGORITHM_SOUNDTOUCH, !IsLiveStream, stage);
    } else {
        int algorithm = Advanced.TempoAlgorithm;
        OutputStream = AttachTempoStage(algorithm, true, stage);
        if (!OutputStream && algorithm != TEMPO_ALGORITHM_SOUNDTOUCH)
            OutputStream = AttachTempoStage(TEMPO_ALGORITHM_SOUNDTOUCH, true, stage);
    }
    if (!OutputStream) {
        ReleaseAudioStreams();
        IsLiveStream = false;
        return stage ? OutputResult::StageRefused : OutputResult::NoStage;
    }
    // A SoundTouch stage frees its source with its output.
    if (stage->GetAlgorithm() == TEMPO_ALGORITHM_SOUNDTOUCH) SourceStream = 0;
    if (Playback.Rate != 1.0f && !IsLiveStream)
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_FREQ, Playback.Rate * SourceFrequency);
    if (plan.address) BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_BUFFER, 1.0f);
    PublishGainValues();
    ApplyEffectChain(PlayingChainTarget());
    PublishEndOfTrackSettings();
    // An address's end sync carries its watch token: its end is looked at
    // before the next entry plays.
    void* endToken = plan.address ? reinterpret_cast<void*>(WatchNetworkStream(OutputStream, InfoChannel, IsLiveStream))
                                  : nullptr;
    EndSync = BASS_ChannelSetSync(OutputStream, BASS_SYNC_END, 0, EndSyncProc, endToken);
    if (plan.address) {
        if (IsLiveStream) {
            LoadChapters(0);
        } else if (InfoChannel) {
            LoadChapters(InfoChannel);
            // On the channel as opened: the source, alive inside the tempo
            // stream even when SourceStream was cleared for ownership.
            DownloadSync = BASS_ChannelSetSync(InfoChannel, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0,
                                               DownloadSyncProc, nullptr);
        }
    }
    if (plan.resumePath) {
        // Asked only now: whether a position applies depends on the length
        // the attached stage reports.
        double resume = GetResumePosition(*plan.resumePath);
        if (resume > 0.0) stage->SetPosition(resume);
        if (!stage->IsActive()) {
            // The seek to the resume position could not rebuild the stage.
            ReleaseAudioStreams();
            return OutputResult::StageLost;
        }
    }
    if (!BASS_ChannelPlay(OutputStream, FALSE)) {
        // Nothing plays: a failed open like any other, not a success.
        error = BASS_ErrorGetCode();
        ReleaseAudioStreams();
        IsLiveStream = false;
        return OutputResult::NotPlaying;
    }
    return OutputResult::Playing;
}

// The open has succeeded: audio mode, title and status.
void FinishAudioOpen() {
    EnterAudioMode();
    IsOpening = false;
    UpdateWindowTitle();
    UpdateStatusBar();
}

bool ContainsControlCharacter(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsYouTubeAddress(const std::wstring& address) {
    auto contains = [&](const wchar_t* domain, const wchar_t* path) {
        size_t at = address.find(domain);
        return at != std::wstring::npos && address.find(path, at + wcslen(domain)) == at + wcslen(domain);
    };
    return contains(L"youtube.com", L"/watch") || contains(L"youtu.be", L"/") ||
           contains(L"youtube.com", L"/playlist");
}

// The address that connects, while its source is made on a worker.
struct PendingOpen {
    unsigned ticket = 0;  // 0: none
    std::wstring address;
    bool silent = false;
    OpenEnded ended;
};
PendingOpen Pending;  // UI thread

// A connect that takes longer than this is said once ("Connecting").
constexpr UINT kConnectingNoticeMs = 1000;
UINT_PTR ConnectingTimer = 0;  // UI thread's timer, 0 when none

void StopConnectingNotice() {
    if (ConnectingTimer) KillTimer(nullptr, ConnectingTimer);
    ConnectingTimer = 0;
}

// A thread timer, not the main window's: it fires wherever the UI thread
// pumps messages, a modal dialog's loop included.
void CALLBACK ConnectingNotice(HWND, UINT, UINT_PTR, DWORD) {
    StopConnectingNotice();
    NoThrow([] {
        if (Pending.ticket) SayTranslated("Connecting");
    });
}

// What was shown of the item before goes: a video's area is cleared, and the
// title and status name the address that connects.
void ShowConnecting() {
    if (MediaMode == 2) {
        MediaMode = 0;
        VideoActive = false;
        if (VideoHostWindow && IsWindowVisible(VideoHostWindow)) {
            ShowWindow(VideoHostWindow, SW_HIDE);
            ResizeMainWindowForAudio();
        }
    }
    ConnectingTimer = SetTimer(nullptr, ConnectingTimer, kConnectingNoticeMs, ConnectingNotice);
    UpdateWindowTitle();
    UpdateStatusBar();
}

}  // namespace

const char* BassErrorText(int code, bool address) {
    for (const ErrorText& row : kErrorTexts)
        if (row.code == code) return address ? row.address : row.file;
    return address ? "Could not open stream." : "Unknown error.";
}

bool IsReaderFailure(int code) {
    switch (code) {
    case BASS_ERROR_FILEFORM:       // not this reader's format
    case BASS_ERROR_CODEC:          // its codec is missing
    case BASS_ERROR_FORMAT:         // its sample format is not supported
    case BASS_ERROR_NOTAVAIL:
    case BASS_ERROR_UNSTREAMABLE:
    case BASS_ERROR_MEM:            // the forms with BASS_STREAM_BLOCK need less memory
        return true;
    default:
        return false;
    }
}

void PublishEndOfTrackSettings() {
    EndSyncAutoAdvance.store(Playback.AutoAdvance, std::memory_order_relaxed);
    EndSyncRepeatMode.store(Playback.RepeatMode, std::memory_order_relaxed);
}

LPARAM EndOfTrackNextParam(bool autoAdvance, int repeatMode) { return (!autoAdvance && repeatMode == 0) ? 1 : 0; }

bool IsUrl(const wchar_t* text) {
    return text && (StartsWithNoCase(text, L"http://") || StartsWithNoCase(text, L"https://") ||
                    StartsWithNoCase(text, L"ftp://"));
}

bool IsMidiExtension(const std::wstring& path) { return HasExtension(path, kMidiExtensions); }

int GetCurrentBitrate() {
    if (InfoChannel) {
        float value = 0.0f;
        if (BASS_ChannelGetAttribute(InfoChannel, BASS_ATTRIB_BITRATE, &value) && value > 0.0f)
            return static_cast<int>(value);
    }
    if (StreamBitrate > 0) return StreamBitrate;
    if (!InfoChannel) return 0;
    int icy = GetIcyBitrate(InfoChannel);
    return icy < 1 ? 0 : icy;
}

// Set by StartAudioEngine for CompleteAudioStart: the saved device was
// not found, and is forgotten once the engine runs.
static bool SavedDeviceMissing = false;

bool StartAudioEngine(HWND mainWindow) {
    BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(Advanced.BufferSize));
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, static_cast<DWORD>(Advanced.UpdatePeriod));
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, 1);
    OutputDeviceNumber = FindDeviceByName(Playback.DeviceName);
    // A saved device that no longer exists is forgotten once the default
    // device has started, like one that exists but fails to start.
    SavedDeviceMissing = OutputDeviceNumber == -1 && !Playback.DeviceName.empty();
    bool started = BASS_Init(OutputDeviceNumber, 44100, 0, mainWindow, nullptr);
    if (!started && OutputDeviceNumber != -1) {
        started = BASS_Init(-1, 44100, 0, mainWindow, nullptr);
        if (started) {
            OutputDeviceNumber = -1;
            Playback.DeviceName.clear();  // the next save forgets the device that failed
        }
    }
    if (!started) return false;
    if (SavedDeviceMissing) Playback.DeviceName.clear();
    LoadPlugins();
    if (DefaultSoundFont) {
        BASS_MIDI_FontFree(DefaultSoundFont);
        DefaultSoundFont = 0;
    }
    BASS_SetConfig(BASS_CONFIG_MIDI_VOICES, static_cast<DWORD>(MIDI.MaxVoices));
    if (!MIDI.SoundFont.empty()) {
        HSOUNDFONT font = BASS_MIDI_FontInit(MIDI.SoundFont.c_str(), BASS_UNICODE);
        if (font) {
            DefaultSoundFont = font;
            BASS_MIDI_FONT entry{font, -1, 0};
            BASS_MIDI_StreamSetFonts(0, &entry, 1);
        }
    }
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, kNetAgent);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 10000);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
    return true;
}

bool CompleteAudioStart(HWND mainWindow, bool started) {
    if (!started) {
        // Shown in the interface language like every other start-up failure.
        MessageBoxW(mainWindow, TranslateText("Failed to initialize BASS audio library."), kProductName,
                    MB_OK | MB_ICONERROR);
        return false;
    }
    NoticeOutputFallback();
    PublishEndOfTrackSettings();
    PublishGainValues();
    ReopenUrlSources();
    return true;
}

bool InitAudio(HWND mainWindow) { return CompleteAudioStart(mainWindow, StartAudioEngine(mainWindow)); }

void ReleaseAudioStreams() {
    // Before the free, while the encoder can still tell what it took in.
    EndRecordingWithStream();
    if (OutputStream) {
        RemoveSync(OutputStream, EndSync);
        RemoveEffectChain();
        BASS_ChannelStop(OutputStream);
    }
    EndSync = 0;
    ForgetNetworkStream();
    if (SourceStream) {
        RemoveSync(SourceStream, MetaSync);
        RemoveSync(SourceStream, DownloadSync);
    }
    MetaSync = 0;
    DownloadSync = 0;
    // The stage frees its output (and a SoundTouch stage its source): the
    // output is freed here only when no stage holds it, so no handle is
    // ever freed twice.
    bool stageHeldOutput = CurrentTempoProcessor && CurrentTempoProcessor->IsActive();
    DestroyTempoProcessor();
    if (OutputStream && !stageHeldOutput) BASS_StreamFree(OutputStream);
    OutputStream = 0;
    if (SourceStream) BASS_StreamFree(SourceStream);
    SourceStream = 0;
    // The channel they named is gone: no bit rate or chapters are read from it.
    InfoChannel = 0;
    StreamBitrate = 0;
}

EffectChainTarget PlayingChainTarget() {
    EffectChainTarget target;
    target.stream = OutputStream;
    target.tempoStage = CurrentTempoProcessor;
    target.sourceRate = SourceFrequency;
    target.live = IsLiveStream;
    target.window = MainWindow;
    target.faultMessage = MSG_SPATIAL_FAULT;
    target.errorMessage = MSG_SPATIAL_ERROR;
    return target;
}

void AbandonLostTempoStage() {
    ReleaseAudioStreams();
    UpdateWindowTitle();
    UpdateStatusBar();
    if (FileErrorsAreBoxed()) ShowBox(TranslateText("Failed to create tempo stream."), MB_ICONERROR);
}

OpenResult OpenFile(const std::wstring& path, OpenEnded ended) {
    NoteOpenRequest(path);
    if (IsUrl(path)) return OpenUrl(path, false, std::move(ended));
    if (IsVideoFile(path)) return OpenVideoFile(path) ? OpenResult::Playing : OpenResult::Failed;
    if (IsVideoExtension(path)) {
        std::wstring text = TranslateText("Cannot play video file:");
        text += L"\n";
        text += GetFileNameFromPath(path);
        text += L"\n\n";
        text += TranslateText("The video playback engine could not be loaded. Please reinstall Quavelle.");
        std::wstring detail = MpvLoadError;
        if (!detail.empty()) {
            std::wstring note = TranslateText("(Technical detail: %s)");
            const size_t at = note.find(L"%s");
            if (at != std::wstring::npos) note.replace(at, 2, detail);
            text += L"\n\n" + note;
        }
        ShowBox(text, MB_ICONWARNING);
        return OpenResult::Failed;
    }

    DropPendingUrlOpen();
    ClearNetworkStreamNotice();
    IsOpening = true;
    IsLiveStream = false;
    if (MediaMode == 2) StopMpv();
    // The old tempo stage goes with the old streams, before the new source
    // exists: its Detach can then reach nothing but the old handles.
    ReleaseAudioStreams();

    if (IsMidiExtension(path) && MIDI.SincInterp) {
        SourceStream = BASS_MIDI_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                                  BASS_UNICODE | BASS_MIDI_SINCINTER | BASS_STREAM_DECODE |
                                                      BASS_SAMPLE_FLOAT,
                                                  0);
        if (SourceStream && DefaultSoundFont) {
            BASS_MIDI_FONT entry{DefaultSoundFont, -1, 0};
            BASS_MIDI_StreamSetFonts(SourceStream, &entry, 1);
        }
    } else {
        SourceStream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                             BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    }
    if (!SourceStream) {
        int code = BASS_ErrorGetCode();
        IsOpening = false;
        if (FileErrorsAreBoxed()) ShowFileError(path, code);
        return OpenResult::Failed;
    }
    ReadSourceInfo();

    int error = BASS_OK;
    OutputResult result = StartOutput({false, &path}, error);
    if (result != OutputResult::Playing) {
        IsOpening = false;
        if (!FileErrorsAreBoxed()) return OpenResult::Failed;
        if (result == OutputResult::NotPlaying) ShowFileError(path, error);
        else if (result != OutputResult::StageLost && SourceRateTooHigh()) ShowFileProblem(path, SourceRateText());
        else ShowBox(TranslateText("Failed to create tempo stream."), MB_ICONERROR);
        return OpenResult::Failed;
    }
    LoadChapters(InfoChannel);
    FinishAudioOpen();
    return OpenResult::Playing;
}

OpenResult OpenUrl(const std::wstring& address, bool silent, OpenEnded ended) {
    NoteOpenRequest(address);
    if (!StartsWithNoCase(address.c_str(), L"http://") && !StartsWithNoCase(address.c_str(), L"https://")) {
        ShowBox(TranslateText("Only http:// and https:// URLs are supported."), MB_ICONWARNING);
        return OpenResult::Failed;
    }
    // Addresses come from playlists, directories and feeds: a line break or
    // a zero inside one would change the request; it never reaches the network.
    if (ContainsControlCharacter(address)) {
        if (!silent) ShowUrlError(address, BASS_ERROR_ILLPARAM);
        return OpenResult::Failed;
    }
    if (IsMpvAvailable() && IsYouTubeAddress(address))
        return OpenVideoUrl(address) ? OpenResult::Playing : OpenResult::Failed;

    DropPendingUrlOpen();
    ClearNetworkStreamNotice();
    IsOpening = true;
    if (MediaMode == 2) StopMpv();
    ReleaseAudioStreams();

    // The host may take the whole network time-out to answer, or never
    // answer: the source is made on a worker and the open goes on in
    // OnUrlSourceReady.
    unsigned ticket = MainWindow ? StartUrlSource(WideToUtf8(address), MainWindow) : 0;
    if (!ticket) {
        IsOpening = false;
        if (!silent) ShowUrlError(address, BASS_ERROR_MEM);
        return OpenResult::Failed;
    }
    Pending.ticket = ticket;
    Pending.address = address;
    Pending.silent = silent;
    Pending.ended = std::move(ended);
    ShowConnecting();
    return OpenResult::Connecting;
}

namespace {

// The rest of an address's open, once its source has come (or not).
bool FinishUrlOpen(const std::wstring& address, bool silent, DWORD source, int error) {
    SourceStream = source;
    if (!SourceStream) {
        IsOpening = false;
        if (!silent) ShowUrlError(address, error);
        return false;
    }
    ReadSourceInfo();
    MetaSync = BASS_ChannelSetSync(SourceStream, BASS_SYNC_META, 0, MetaSyncProc, nullptr);
    QWORD length = BASS_ChannelGetLength(SourceStream, BASS_POS_BYTE);
    IsLiveStream = length == static_cast<QWORD>(-1) || length == 0;

    OutputResult result = StartOutput({true, nullptr}, error);
    if (result != OutputResult::Playing) {
        IsOpening = false;
        if (silent) return false;
        if (result == OutputResult::NotPlaying) {
            ShowUrlError(address, error);
        } else if (result == OutputResult::StageRefused && SourceRateTooHigh()) {
            std::wstring text = TranslateText("Cannot play URL:");
            text += L"\n" + ShownAddress(address) + L"\n\n" + SourceRateText();
            ShowBox(text, MB_ICONERROR);
        } else {
            ShowBox(TranslateText(result == OutputResult::NoStage ? "Failed to create tempo processor."
                                                                  : "Failed to create tempo stream for URL."),
                    MB_ICONERROR);
        }
        return false;
    }
    FinishAudioOpen();
    return true;
}

}  // namespace

bool UrlOpenPending() { return Pending.ticket != 0; }

const std::wstring* ConnectingAddress() { return Pending.ticket ? &Pending.address : nullptr; }

void DropPendingUrlOpen() {
    if (!Pending.ticket) return;
    StopConnectingNotice();
    PendingOpen dropped = std::move(Pending);
    Pending = PendingOpen{};
    WithdrawUrlSource(dropped.ticket);
    IsOpening = false;
    if (dropped.ended) dropped.ended(OpenEnd::Dropped);
}

bool TakePendingUrlOpen(PendingUrlOpen& taken) {
    if (!Pending.ticket) return false;
    StopConnectingNotice();
    WithdrawUrlSource(Pending.ticket);
    taken.address = std::move(Pending.address);
    taken.silent = Pending.silent;
    taken.ended = std::move(Pending.ended);
    Pending = PendingOpen{};
    IsOpening = false;
    return true;
}

void OnUrlSourceReady(LPARAM lParam) {
    std::unique_ptr<UrlSource> source = TakeUrlSource(lParam);
    if (!source) return;
    if (!Pending.ticket || source->ticket != Pending.ticket) {
        // Given up meanwhile: nobody hears it.
        if (source->stream) BASS_StreamFree(source->stream);
        return;
    }
    StopConnectingNotice();
    PendingOpen open = std::move(Pending);
    Pending = PendingOpen{};
    bool playing = FinishUrlOpen(open.address, open.silent, source->stream, source->error);
    if (!playing) UpdateWindowTitle();  // no longer the address that connected
    if (open.ended) open.ended(playing ? OpenEnd::Playing : OpenEnd::Failed);
}

namespace {

// A video open that failed: says why (interrupting speech) and ends the open.
bool FailVideoOpen(const char* message) {
    SayTranslated(message);
    IsOpening = false;
    return false;
}

// Shared by the two video opens: frees the audio item and shows the video area.
bool PrepareVideo() {
    DropPendingUrlOpen();
    ClearNetworkStreamNotice();
    IsOpening = true;
    ReleaseAudioStreams();
    LoadChapters(0);
    if (!HasMpvPlayer() && !CreateVideoPlayer())
        return FailVideoOpen("Failed to initialize video engine");
    if (VideoHostWindow) ShowWindow(VideoHostWindow, SW_SHOW);
    RECT r{};
    // Without activating it: a video started from the YouTube dialog leaves
    // the user's focus there.
    if (MainWindow && GetWindowRect(MainWindow, &r) && (r.right - r.left < 640 || r.bottom - r.top < 400))
        SetWindowPos(MainWindow, nullptr, 0, 0, 854, 530, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void FinishVideo() {
    SetMpvVolume(Playback.Volume);
    SetMpvMute(Muted);
    MediaMode = 2;
    VideoActive = true;
    IsOpening = false;
    UpdateWindowTitle();
    UpdateStatusBar();
}

}  // namespace

bool CreateVideoPlayer() {
    return CreateMpvPlayer({VideoHostWindow, MainWindow, WM_COMMAND, CMD_NEXT, GetYtdlpPath()});
}

bool OpenVideoFile(const std::wstring& path) {
    NoteOpenRequest(path);
    if (!PrepareVideo()) return false;
    if (!OpenMpvFile(path)) return FailVideoOpen("Failed to load video");
    IsLiveStream = false;
    FinishVideo();
    return true;
}

bool OpenVideoUrl(const std::wstring& address) {
    NoteOpenRequest(address);
    if (!PrepareVideo()) return false;
    if (!OpenMpvUrl(address)) return FailVideoOpen("Failed to load video URL");
    FinishVideo();
    return true;
}

// Audio library thread: reads only the atomic copies of the settings.
void CALLBACK EndSyncProc(DWORD, DWORD, DWORD, void* addressToken) {
    if (addressToken && MainWindow)
        PostMessageW(MainWindow, MSG_NETWORK_STREAM_ENDED, 0, reinterpret_cast<LPARAM>(addressToken));
    LPARAM param = EndOfTrackNextParam(EndSyncAutoAdvance.load(std::memory_order_relaxed),
                                       EndSyncRepeatMode.load(std::memory_order_relaxed));
    if (MainWindow) PostMessageW(MainWindow, WM_COMMAND, CMD_NEXT, param);
}

void CALLBACK MetaSyncProc(DWORD, DWORD, DWORD, void*) {
    if (MainWindow) PostMessageW(MainWindow, MSG_STREAM_TITLE_CHANGED, 0, 0);
}

void CALLBACK DownloadSyncProc(DWORD, DWORD, DWORD, void*) {
    if (MainWindow) PostMessageW(MainWindow, MSG_STREAM_DOWNLOADED, 0, 0);
}

void ShutdownAudio() {
    // The tempo stage goes too, while the library still runs: left for the
    // end of the process, it would free its stream after BASS_Free, from a
    // static destructor.
    DropPendingUrlOpen();
    // A worker may still wait for its host: what it gets is freed, unheard.
    CloseUrlSources(MainWindow);
    ReleaseAudioStreams();
    BASS_Free();
}
