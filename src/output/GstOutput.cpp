#include "output/GstOutput.h"
