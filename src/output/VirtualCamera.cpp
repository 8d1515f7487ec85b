#include "output/VirtualCamera.h"
