// Host options (those beginning with "--", before the DOS-style arguments).
#pragma once
