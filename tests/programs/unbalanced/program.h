// Written by hand: the build refuses to embed a source whose brackets do not balance.
#pragma once

static const char program[] = "+[.";
