#pragma once
// How long an effect still sounds once its send is silent: the frames since
// it was last fed against the length of its tail, so the synthesiser skips
// an effect with nothing left in it. Pure code.
namespace bassmidi {

class EffectTail {
public:
    explicit EffectTail(int frames = 0) : tail_(frames), quiet_(frames) {}
    bool Ringing() const { return quiet_ < tail_; }
    // n frames went through the effect: some of them sent to it, or none.
    void Pass(int n, bool fed) { quiet_ = fed ? 0 : quiet_ < tail_ ? quiet_ + n : quiet_; }
    void Empty() { quiet_ = tail_; }  // as made: nothing in it

private:
    int tail_, quiet_;
};

} // namespace bassmidi
