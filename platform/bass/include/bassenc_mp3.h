#pragma once
// Declared with the rest of the audio engine in bass.h.
#include "bass.h"
