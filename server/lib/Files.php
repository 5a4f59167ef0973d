<?php

declare(strict_types=1);

namespace Qtr5800;

final class Files
{
    public static function removeTree(string $path): void
    {
        if (is_link($path) || is_file($path)) {
            unlink($path);
            return;
        }
        if (!is_dir($path)) {
            return;
        }
        foreach (scandir($path) ?: [] as $entry) {
            if ($entry !== '.' && $entry !== '..') {
                self::removeTree("$path/$entry");
            }
        }
        rmdir($path);
    }

    /**
     * Moves $source to $folder/$name without replacing anything there: an existing name gets
     * ".1", ".2", … appended. Returns the path used.
     */
    public static function placeUnique(string $source, string $folder, string $name, bool $uploaded): string
    {
        for ($n = 0; ; $n++) {
            $target = $folder . '/' . ($n === 0 ? $name : "$name.$n");
            // Claim the name first, so two requests cannot pick the same one.
            $claim = @fopen($target, 'x');
            if ($claim === false) {
                if (file_exists($target)) {
                    continue;
                }
                throw new \RuntimeException("cannot create $target");
            }
            fclose($claim);
            $moved = $uploaded ? move_uploaded_file($source, $target) : rename($source, $target);
            if (!$moved) {
                unlink($target);
                throw new \RuntimeException("cannot store $target");
            }
            return $target;
        }
    }
}
