# Addresses of the services Vesk talks to belong to the build, not to the code. The vendor's own
# services have none unless the build is given them: a build without one offers nothing that
# needs it (no gallery or sample pages, no update check, no newsletter or feedback form, the
# vendors' pages instead of installer downloads) rather than reaching a host that is not there.
set(VESK_PRODUCT_SITE "" CACHE STRING "Product web site, e.g. https://vesk.example.org")
set(VESK_BOX_CATALOGUE_HOST "https://app.vagrantup.com" CACHE STRING "Public Vagrant box catalogue")
set(VESK_BOX_CATALOGUE_SEARCH "/boxes/search?provider=virtualbox" CACHE STRING
    "The catalogue's search page, on its host")
set(VESK_ATLAS_HOST "https://atlas.hashicorp.com" CACHE STRING "Atlas login service")
set(VESK_DOWNLOAD_HOST "" CACHE STRING "Installer downloads")
set(VESK_NEWSLETTER_HOST "" CACHE STRING "Newsletter list service")
set(VESK_NEWSLETTER_LIST "vesk-users" CACHE STRING "Newsletter list identifier")
set(VESK_FEEDBACK_URL "" CACHE STRING "Feedback endpoint")
set(VESK_UPDATE_FEED "" CACHE STRING "Software update feed")
set(VESK_ANALYTICS_SECRET "6f1c2a3e-9b4d-4c8e-a1f2-3d4e5f6a7b8c" CACHE STRING "Crash and usage client secret")
