#include "output/Recorder.h"
