// The patch package: the picture, the script and the payloads stored in the executable.
#pragma once

#include <memory>
#include <string>

#include "rtl/Resources.h"

// Opens one resource of the package by name and type; null when it is missing (the caller's
// error is EResNotFound with the name).
std::unique_ptr<TResourceStream> OpenPackageResource(const std::string& name, const std::string& type);

// The package's resources by their names and types in the contract (package/Format.h).
std::unique_ptr<TResourceStream> OpenBackground();
std::unique_ptr<TResourceStream> OpenScript();
std::unique_ptr<TResourceStream> OpenPayload(int number);
