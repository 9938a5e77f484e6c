#pragma once
// The window's three reusable controls.

#include "editor/BKnob.h"
#include "editor/FlatButton.h"
#include "editor/Segmented.h"
