#include "output/CleanOutput.h"
