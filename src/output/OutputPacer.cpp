#include "output/OutputPacer.h"
