/*
 * Saves one HKEY_CURRENT_USER value when constructed and restores it when destroyed, so a test may
 * change or delete it in between. Every change goes through write or the delete call, always on
 * the same key and name.
 */
#include "registry_value.h"

RegistryValue::RegistryValue(std::wstring key, std::wstring name) : key_(std::move(key)), name_(std::move(name)) {
  DWORD size = 0;
  // A first query with no buffer only learns the type and the byte size. If it fails, existed_
  // stays false and the destructor deletes the value.
  if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_ANY, &type_, nullptr, &size) !=
      ERROR_SUCCESS) {
    return;
  }
  data_.resize(size);
  existed_ = RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_ANY, &type_, data_.data(), &size) ==
             ERROR_SUCCESS;
}

RegistryValue::~RegistryValue() {
  if (existed_) {
    write(type_, data_.data(), static_cast<DWORD>(data_.size()));
  } else {
    remove();
  }
}

void RegistryValue::setNumber(DWORD value) {
  write(REG_DWORD, &value, sizeof(value));
}

void RegistryValue::setText(const std::wstring& value) {
  write(REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void RegistryValue::remove() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
}

void RegistryValue::write(DWORD type, const void* data, DWORD size) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), type, data, size);
}
