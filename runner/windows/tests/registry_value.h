#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A value under HKEY_CURRENT_USER that a test changes; its earlier state comes back when the object goes.
class RegistryValue {
 public:
  RegistryValue(std::wstring key, std::wstring name);
  ~RegistryValue();
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

  void setNumber(DWORD value);
  void setText(const std::wstring& value);
  void remove();

 private:
  void write(DWORD type, const void* data, DWORD size);

  std::wstring key_;
  std::wstring name_;
  bool existed_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
};
