// Attaching and removing the chain's effects, the group switches and the
// reverb choice, and applying a changed parameter to what plays. Effects and
// DSPs go on at priority 0 in chain order; the gain stage, at the lowest
// priority, runs after all of them. UI thread only.
#include "audio/effect_chain.h"

#include <cstdio>

#include "audio/binaural_renderer.h"
#include "audio/convolution.h"
#include "audio/dsp/center_cancel.h"
#include "audio/effect_dsp.h"
#include "audio/effect_parameters.h"
#include "audio/effect_records.h"
#include "audio/tempo_processor.h"
#include "audio/volume_dsp.h"
#include "bass.h"
#include "common/no_throw.h"
#include "common/text_conversion.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

int CurrentReverbAlgorithm = 0;
bool StreamParameterEnabled[4] = {true, false, false, false};

DWORD ReverbFx = 0, EchoFx = 0, EqPreampFx = 0, EqBassFx = 0, EqMidFx = 0, EqTrebleFx = 0, CompressorFx = 0;
DWORD StereoWidthDsp = 0, CenterCancelDsp = 0, ConvolutionDsp = 0, SpatialDsp = 0;

namespace {

bool EffectGroupEnabled[8] = {};
// What the chain's effects are on; stream 0 when none.
EffectChainTarget Attached;
// The algorithm of the attached reverb (ReverbFx), 0 when none.
int attachedReverbAlgorithm = 0;

DWORD* const kBandFx[3] = {&EqBassFx, &EqMidFx, &EqTrebleFx};

void RemoveFx(DWORD& fx) {
    if (fx && Attached.stream) BASS_ChannelRemoveFX(Attached.stream, fx);
    fx = 0;
}

void RemoveDsp(DWORD& dsp) {
    if (dsp && Attached.stream) BASS_ChannelRemoveDSP(Attached.stream, dsp);
    dsp = 0;
}

void RemoveReverb() {
    RemoveFx(ReverbFx);
    attachedReverbAlgorithm = 0;
}

// Sets an effect and sends its record; a refused effect stays 0 and is
// tried again by the next ApplyEffectChain.
template <typename Record>
void AttachFx(DWORD& fx, DWORD type, const Record& record) {
    if (fx) return;
    fx = BASS_ChannelSetFX(Attached.stream, type, 0);
    if (fx) BASS_FXSetParameters(fx, &record);
}

void AttachDsp(DWORD& dsp, DSPPROC* proc) {
    if (!dsp) dsp = BASS_ChannelSetDSP(Attached.stream, proc, nullptr, 0);
}

void AttachReverb() {
    if (ReverbFx) return;
    switch (CurrentReverbAlgorithm) {
    case 1: AttachFx(ReverbFx, BASS_FX_BFX_FREEVERB, FreeverbRecord()); break;
    case 2: AttachFx(ReverbFx, BASS_FX_DX8_REVERB, Dx8ReverbRecord()); break;
    case 3: AttachFx(ReverbFx, BASS_FX_DX8_I3DL2REVERB, I3dl2ReverbRecord()); break;
    default: return;
    }
    if (ReverbFx) attachedReverbAlgorithm = CurrentReverbAlgorithm;
}

// Set while the 3D error box is up. Its modal loop goes on dispatching
// commands, and every further 3D key pressed meanwhile fails the same way:
// those are said instead of piling up boxes.
bool SpatialErrorBoxOpen = false;

// The text of a 3D error whose box waits for the window's message.
std::wstring PendingSpatialError;

void ShowSpatialError(const std::wstring& shown) {
    const wchar_t* text = shown.c_str();
    if (SpatialErrorBoxOpen) {
        NoThrow([&] { SpeakWide(std::wstring(TranslateText("3D Audio Error")) + L": " + text, true); });
        return;
    }
    SpatialErrorBoxOpen = true;
    // In front of whatever dialog of ours is active or was last in front of
    // the player, else of the player.
    HWND owner = GetActiveWindow();
    if (!owner && Attached.window) {
        HWND popup = GetLastActivePopup(Attached.window);
        owner = popup && IsWindowVisible(popup) && IsWindowEnabled(popup) ? popup : Attached.window;
    }
    MessageBoxW(owner, text, TranslateText("3D Audio Error"), MB_OK | MB_ICONERROR);
    SpatialErrorBoxOpen = false;
}

// `shown` is in the active language already.
void ReportSpatialError(const wchar_t* shownText) {
    const std::wstring shown = shownText;
    // A box up or on its way: this failure is said, not boxed.
    if (SpatialErrorBoxOpen || !PendingSpatialError.empty()) {
        NoThrow([&] { SpeakWide(std::wstring(TranslateText("3D Audio Error")) + L": " + shown, true); });
        return;
    }
    if (Attached.window && Attached.errorMessage) {
        PendingSpatialError = shown;
        if (PostMessageW(Attached.window, Attached.errorMessage, 0, 0)) return;
        PendingSpatialError.clear();
    }
    ShowSpatialError(shown);
}

void AttachSpatial(bool haveInfo, const BASS_CHANNELINFO& info) {
    BinauralRenderer* renderer = GetBinauralRenderer();
    if (!renderer || !haveInfo) return;
    if (InitBinauralRenderer(renderer, static_cast<int>(info.freq))) {
        AttachDsp(SpatialDsp, SpatialDspProc);
        return;
    }
    // Off before the box: the window may close while the box is up, and the
    // shutdown then saves the effect as it stands.
    EffectGroupEnabled[EFFECT_GROUP_SPATIAL] = false;
    if (renderer->errorText[0]) ReportSpatialError(renderer->errorText);
}

void RemoveGroup(int group) {
    switch (group) {
    case EFFECT_GROUP_REVERB: RemoveReverb(); break;
    case EFFECT_GROUP_ECHO: RemoveFx(EchoFx); break;
    case EFFECT_GROUP_EQ:
        RemoveFx(EqPreampFx);
        for (DWORD* band : kBandFx) RemoveFx(*band);
        break;
    case EFFECT_GROUP_COMPRESSOR: RemoveFx(CompressorFx); break;
    case EFFECT_GROUP_STEREO_WIDTH: RemoveDsp(StereoWidthDsp); break;
    case EFFECT_GROUP_CENTER_CANCEL: RemoveDsp(CenterCancelDsp); break;
    case EFFECT_GROUP_CONVOLUTION: RemoveDsp(ConvolutionDsp); break;
    case EFFECT_GROUP_SPATIAL: RemoveDsp(SpatialDsp); break;
    default: break;
    }
}

// Reads the attached effect's record, lets `fill` replace the fields that
// come from parameters, and sends it back.
template <typename Record, typename Fill>
void Resend(DWORD fx, Fill fill) {
    if (!fx) return;
    Record record{};
    if (!BASS_FXGetParameters(fx, &record)) return;
    fill(record);
    BASS_FXSetParameters(fx, &record);
}

// The tempo stage of the stream the chain is on, while it plays.
TempoProcessor* PlayingStage() {
    TempoProcessor* stage = Attached.tempoStage;
    if (!Attached.stream || !stage || !stage->IsActive()) return nullptr;
    return stage;
}

// Attaches what is switched on and missing, then the gain stage, to the
// attached stream.
void AttachMissing() {
    const DWORD stream = Attached.stream;
    BASS_CHANNELINFO info{};
    const bool haveInfo = BASS_ChannelGetInfo(stream, &info) != FALSE;
    AttachReverb();
    if (EffectGroupEnabled[EFFECT_GROUP_ECHO]) AttachFx(EchoFx, BASS_FX_BFX_ECHO4, EchoRecord());
    if (EffectGroupEnabled[EFFECT_GROUP_EQ]) {
        AttachFx(EqPreampFx, BASS_FX_BFX_VOLUME, PreampRecord());
        for (int band = 0; band < 3; ++band)
            AttachFx(*kBandFx[band], BASS_FX_BFX_PEAKEQ, PeakEqRecord(band, haveInfo ? info.freq : 44100));
    }
    if (EffectGroupEnabled[EFFECT_GROUP_COMPRESSOR]) AttachFx(CompressorFx, BASS_FX_BFX_COMPRESSOR2, CompressorRecord());
    if (EffectGroupEnabled[EFFECT_GROUP_STEREO_WIDTH]) AttachDsp(StereoWidthDsp, StereoWidthDspProc);
    if (EffectGroupEnabled[EFFECT_GROUP_CENTER_CANCEL] && !CenterCancelDsp) {
        // Made here rather than on the mixing thread: it allocates.
        if (haveInfo && info.chans == 2) CreateCenterCancelProcessor(static_cast<int>(info.freq));
        AttachDsp(CenterCancelDsp, CenterCancelDspProc);
    }
    if (EffectGroupEnabled[EFFECT_GROUP_CONVOLUTION] && !ConvolutionDsp) {
        ConvolutionEngine* engine = GetConvolutionEngine();
        if (engine && GetImpulseResponseInfo(engine).loaded) PrepareConvolution(engine, haveInfo ? static_cast<int>(info.freq) : 44100);
        AttachDsp(ConvolutionDsp, ConvolutionDspProc);
    }
    if (EffectGroupEnabled[EFFECT_GROUP_SPATIAL] && !SpatialDsp) AttachSpatial(haveInfo, info);
    ApplyGainStage(stream);
}

}  // namespace

void ApplyEffectChain(const EffectChainTarget& target) {
    if (!target.stream) return;
    if (Attached.stream && Attached.stream != target.stream) RemoveEffectChain();
    Attached = target;
    // Before the 3D DSP goes on: the mixing thread reads it from then on.
    SetSpatialFaultTarget(target.window, target.faultMessage);
    AttachMissing();
}

void RemoveEffectChain() {
    for (int group = EFFECT_GROUP_REVERB; group <= EFFECT_GROUP_SPATIAL; ++group) RemoveGroup(group);
    RemoveGainStage();
    Attached.stream = 0;
    Attached.tempoStage = nullptr;
}

void SetEffectGroupEnabled(int group, bool on) {
    if (group < EFFECT_GROUP_REVERB || group > EFFECT_GROUP_SPATIAL) return;
    const bool was = EffectGroupEnabled[group];
    EffectGroupEnabled[group] = on;
    if (!Attached.stream || was == on) return;
    if (on)
        AttachMissing();
    else
        RemoveGroup(group);
}

bool IsEffectGroupEnabled(int group) {
    if (group == EFFECT_GROUP_REVERB) return CurrentReverbAlgorithm > 0;
    if (group < EFFECT_GROUP_REVERB || group > EFFECT_GROUP_SPATIAL) return false;
    return EffectGroupEnabled[group];
}

void SetReverbAlgorithm(int algorithm) {
    if (algorithm < 0 || algorithm > 3) return;
    RemoveReverb();
    CurrentReverbAlgorithm = algorithm;
    if (algorithm > 0 && Attached.stream) AttachMissing();
}

void ApplyEffectParameter(int id, float value) {
    switch (id) {
    case 0:
        if (Advanced.LegacyVolume && Attached.stream)
            BASS_ChannelSetAttribute(Attached.stream, BASS_ATTRIB_VOL,
                                     LegacyVolumeAttribute(value, GainStageMuted.load(std::memory_order_relaxed)));
        return;
    case 1:
        if (TempoProcessor* stage = PlayingStage()) stage->SetPitch(value);
        return;
    case 2:
        if (TempoProcessor* stage = PlayingStage(); stage && !Attached.live) stage->SetTempo(value);
        return;
    case 3:
        if (Attached.stream && !Attached.live)
            BASS_ChannelSetAttribute(Attached.stream, BASS_ATTRIB_FREQ, value * Attached.sourceRate);
        return;
    case 33:
        if (BinauralRenderer* renderer = GetBinauralRenderer()) SetBinauralSurround(renderer, value >= 0.5f);
        return;
    case 34:
        if (BinauralRenderer* renderer = GetBinauralRenderer()) renderer->rearSpeaker.store(value >= 0.5f);
        return;
    default: break;
    }
    const int reverb = ReverbAlgorithmOfParameter(id);
    if (reverb) {
        if (reverb != CurrentReverbAlgorithm || attachedReverbAlgorithm != reverb) return;
        if (reverb == 1) Resend<BASS_BFX_FREEVERB>(ReverbFx, FillFreeverb);
        if (reverb == 2) Resend<BASS_DX8_REVERB>(ReverbFx, FillDx8Reverb);
        if (reverb == 3) Resend<BASS_DX8_I3DL2REVERB>(ReverbFx, FillI3dl2Reverb);
        return;
    }
    if (id >= 14 && id <= 16) {
        Resend<BASS_BFX_ECHO4>(EchoFx, FillEcho);
    } else if (id == 17) {
        if (EqPreampFx) {
            const BASS_BFX_VOLUME record = PreampRecord();
            BASS_FXSetParameters(EqPreampFx, &record);
        }
    } else if (id >= 18 && id <= 20) {
        Resend<BASS_BFX_PEAKEQ>(*kBandFx[id - 18], [value](BASS_BFX_PEAKEQ& r) { r.fGain = value; });
    } else if (id >= 21 && id <= 25) {
        Resend<BASS_BFX_COMPRESSOR2>(CompressorFx, FillCompressor);
    }
}

void ShowPendingSpatialError() {
    if (PendingSpatialError.empty()) return;
    const std::wstring text = std::move(PendingSpatialError);
    PendingSpatialError.clear();
    ShowSpatialError(text);
}

void OnSpatialDspFault(WPARAM dspHandle, LPARAM details) {
    const DWORD handle = static_cast<DWORD>(dspHandle);
    if (handle == SpatialDsp) {
        RemoveDsp(SpatialDsp);
        EffectGroupEnabled[EFFECT_GROUP_SPATIAL] = false;
    } else if (!SpatialDsp) {
        // The stream went before this message came; no new 3D DSP replaced it.
        EffectGroupEnabled[EFFECT_GROUP_SPATIAL] = false;
    }
    unsigned long code = 0;
    int step = 0, stage = 0;
    UnpackSpatialFault(details, code, step, stage);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    std::wstring text = TranslateFilled(
        "3D Audio crashed at step %d dot %d with exception %s. 120 is fill, 130 is deinterleave, 150 is surround, 160 "
        "is binaural, 170 is done.",
        {std::to_wstring(step), std::to_wstring(stage), Utf8ToWide(hex)});
    if (text.size() > 255) text.resize(255);
    SpeakWide(text, true);
}
