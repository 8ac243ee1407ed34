#pragma once
#include "imagemodel/lowlevel.h"
