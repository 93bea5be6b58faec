// The text form description of a window, and the compact form that the build makes of it
// (ui/LayoutForm.h) for the installer to read:
//
//   object FormMain: TFormMain
//     Caption = 'FormMain'          strings in single quotes ('' is a quote), #10 a byte
//     BorderIcons = [biSystemMenu]  sets in brackets; identifiers; integers
//     object btnStart: TButton      components nest; `end` closes an object
//       Action = actStart
//     end
//   end
//
// Built into the layout compiler that the build runs (resources/compile_layout.cpp), the tests
// and the fuzz target; the installer holds only the reader of the compact form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/Layout.h"

struct LayoutValue {
    enum Kind { Integer, String, Identifier, Set } kind = Integer;
    long long integer = 0;
    std::string text;                // String and Identifier
    std::vector<std::string> items;  // Set
};

struct LayoutObject {
    std::string name, className;
    int line = 0;
    std::vector<std::pair<std::string, LayoutValue>> properties;
    std::vector<LayoutObject> children;
};

// Parses a layout text; raises Exception with the line and what is wrong.
LayoutObject ParseLayout(const std::string& text);

// The compact form of a layout text, every name resolved and every value checked; raises
// Exception with the line and what is wrong. Handlers are bound, and so checked, when the
// compact form is read.
std::string CompileLayout(const std::string& text);

// Builds the form from a layout text: compiled, then read as the installer reads it.
inline void BuildForm(TForm& form, const std::string& text, const HandlerTable& handlers) {
    LoadLayout(form, CompileLayout(text), handlers);
}
