#pragma once
// libcurl opened on demand for the engine.
//
// The engine downloads only when it refreshes the exchange rates
// ("ptyworker --refresh-rates"), yet libqalculate linked as a shared library
// makes every start of the engine map and relocate libcurl with the 30-odd
// libraries under it (TLS, Kerberos, LDAP, SSH, HTTP/2): about a third of
// the engine's start. So libqalculate is linked from its archive, and the
// seven libcurl functions it calls (curl_global_init, curl_global_cleanup,
// curl_easy_init, curl_easy_setopt, curl_easy_perform, curl_easy_cleanup,
// curl_easy_strerror) are defined in curl_on_demand.cpp: the first call
// opens libcurl ("libcurl-gnutls.so.4", else "libcurl.so.4") and every call
// forwards to the library's own function.
//
// Without libcurl, curl_global_init answers CURLE_FAILED_INIT,
// curl_easy_init no handle and the others CURLE_FAILED_INIT, which the rates
// download reports as its failure; the calculator works as before.

namespace ptyworker {

// Whether libcurl is open; opens it on the first call. Thread-safe.
bool curl_available();

}  // namespace ptyworker
