// Creating the missing directories above a file that is about to be written: the traffic log, both event
// logs and the screenshot all walk their path this one way.
#pragma once
#include <string>

// Every prefix of the path's directory part that ends before a "/" or at its end, unless it is empty or
// ".", is created; errors are ignored, so the open that follows decides.
void create_parent_directories(const std::string& path);
