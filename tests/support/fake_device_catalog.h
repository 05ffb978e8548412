#pragma once

#include <map>
#include <vector>

#include "device_catalog.h"

namespace zelvaro::test {

// Device lists set by the test, which plugs and unplugs by setting them again.
class FakeDeviceCatalog : public media::DeviceCatalog {
 public:
  std::map<media::DeviceRole, QStringList> present;
  QString speaker;  // as last asked for
  std::vector<media::Sound> played;

  std::vector<media::DeviceEntry> devices(media::DeviceRole role) override {
    std::vector<media::DeviceEntry> entries;
    for (const QString& id : present[role])
      entries.push_back({id, id});
    return entries;
  }
  void useSpeaker(const QString& id) override { speaker = id; }
  void playSound(media::Sound sound) override { played.push_back(sound); }

  void set(media::DeviceRole role, const QStringList& ids) {
    present[role] = ids;
    notifyChanged();
  }
};

}  // namespace zelvaro::test
