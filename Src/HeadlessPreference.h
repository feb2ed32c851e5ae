// The back-end preference that lets a host running headless load exporter,
// device-control and recorder plug-ins.
#pragma once

namespace ML {

// The Boolean preference BE::kPrefsMvProHeadlessLoadExporters; true when the
// back end, its property interface or the value is missing.
bool HeadlessHostLoadsExporters();

}  // namespace ML
