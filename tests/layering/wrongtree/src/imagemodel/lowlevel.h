#pragma once
// Deliberately wrong: the image model sits below the drawing operations.
#include "image/draw.h"
#include "platform/frame/app.h"
