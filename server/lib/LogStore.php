<?php

declare(strict_types=1);

namespace Qtr5800;

/** Log files uploaded by devices, kept as logs/<serial>/<announced folder>/<name>. */
final class LogStore
{
    public function __construct(private readonly DataDir $data)
    {
    }

    /**
     * Files the upload under the device's folder. $dir is an announced folder ("" for the log
     * root); both it and $name have been checked with SafeName, so nothing lands outside.
     */
    public function store(string $serial, string $dir, string $name, Part $upload): string
    {
        if (!SafeName::isComponent($serial) || ($dir !== '' && !SafeName::isRelativePath($dir))
            || !SafeName::isComponent($name)) {
            throw new \InvalidArgumentException('unsafe log path');
        }
        $folder = $this->data->folder('logs/' . $serial . ($dir === '' ? '' : "/$dir"));
        return $upload->moveTo($folder, $name);
    }

    /** @return list<string> every stored file, relative to the logs folder, sorted */
    public function all(): array
    {
        $root = $this->data->path('logs');
        if (!is_dir($root)) {
            return [];
        }
        $files = [];
        $walk = new \RecursiveIteratorIterator(new \RecursiveDirectoryIterator($root, \FilesystemIterator::SKIP_DOTS));
        foreach ($walk as $file) {
            if ($file->isFile()) {
                $files[] = substr($file->getPathname(), strlen($root) + 1);
            }
        }
        sort($files, SORT_STRING);
        return $files;
    }
}
