// Names of the events a plug-in may raise through its event sets.
#pragma once

constexpr char16_t EventOnLoad[] = u"EventOnLoad";
constexpr char16_t EventOnShow[] = u"EventOnShow";
constexpr char16_t EventOnHide[] = u"EventOnHide";
