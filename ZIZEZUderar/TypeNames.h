// Readable names of C++ types, for messages and reports that name the class
// of a value or a model. Pure functions; any thread.
#pragma once

#include <string>
#include <typeinfo>

namespace zizezuderar {

// The demangled name with its namespaces joined by full stops
// ("textlm.LlamaModel").
std::string qualifiedTypeName(const std::type_info& type);

// The demangled name without namespaces or enclosing classes ("LlamaModel";
// template arguments are kept as they are).
std::string unqualifiedTypeName(const std::type_info& type);

}  // namespace zizezuderar
