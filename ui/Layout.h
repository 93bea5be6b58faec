// Building a form from its layout: the compact form (ui/LayoutForm.h) that the build makes of
// the window's text form description (ui/LayoutText.h), stored as a resource.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Forms.h"

// Handlers that the layout's event properties name.
using HandlerTable = std::vector<std::pair<std::string, TNotifyEvent>>;

// Builds the form's settings and components from a compact layout, binding events and actions
// by name. A handler or an action it cannot bind, and a compact form that is damaged, are fatal
// errors (rtl/Exceptions.h): the window cannot be built.
void LoadLayout(TForm& form, std::string_view compact, const HandlerTable& handlers);

// The same from the layout resource of that name; a fatal EResNotFound when there is none.
void LoadFormLayout(TForm& form, const std::string& resourceName, const HandlerTable& handlers);

// The fatal error that names a component missing from the layout.
[[noreturn]] void MissingLayoutComponent(std::string_view name);

// The component of that name and class among the form's; a fatal error naming it otherwise.
template <class T>
T* LayoutComponent(const TForm& form, std::string_view name) {
    T* c = dynamic_cast<T*>(form.FindComponent(name));
    if (!c) MissingLayoutComponent(name);
    return c;
}
