#pragma once

#include <string>

#include "picture.h"

// The BF text of a program that prints the picture exactly as model_picture
// draws it. It uses only the commands ><+-.[] and reads no input.
std::string write_mandelbrot(const Picture& picture);
