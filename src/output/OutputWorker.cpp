#include "output/OutputWorker.h"
