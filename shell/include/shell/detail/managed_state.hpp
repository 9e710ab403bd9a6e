// Implementation of the managed-state templates declared in shell/app.hpp.
#pragma once

#include <memory>
#include <typeindex>

namespace shell::detail {
void set_managed_state(const ApplicationHandle& app, std::type_index type,
                       std::shared_ptr<void> state);
std::shared_ptr<void> get_managed_state(const ApplicationHandle& app, std::type_index type);
std::shared_ptr<void> get_or_set_managed_state(const ApplicationHandle& app, std::type_index type,
                                               std::shared_ptr<void> (*make)());
}  // namespace shell::detail

namespace shell {

// The state is stored type-erased under typeid(T) and cast back with static_pointer_cast, so a
// lookup finds it only with the very same T used to register it; looking up through a base class
// or another type misses it.
template <class T> void manage_state(const ApplicationHandle& app, std::shared_ptr<T> state) {
  detail::set_managed_state(app, typeid(T), std::move(state));
}

template <class T> std::shared_ptr<T> lookup_managed_state(const ApplicationHandle& app) {
  return std::static_pointer_cast<T>(detail::get_managed_state(app, typeid(T)));
}

template <class T> std::shared_ptr<T> lookup_or_manage_state(const ApplicationHandle& app) {
  // The lambda captures nothing, so it converts to the plain function pointer `make`; T must
  // therefore be default-constructible.
  return std::static_pointer_cast<T>(detail::get_or_set_managed_state(
      app, typeid(T), []() -> std::shared_ptr<void> { return std::make_shared<T>(); }));
}

}  // namespace shell
